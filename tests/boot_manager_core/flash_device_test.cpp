// Flash device support on the simulated SPI controller: the controller's layout from the
// flash descriptor (components, flash base, region table), the part identification
// among the PCD candidates by JEDEC ID or SFDP, and the SFDP parsers on their own,
// with descriptors and SFDP tables that lie and a controller that never finishes.
#include <string>
#include <vector>

#include "boot_manager/core/flash_part.h"
#include "boot_manager/core/sfdp.h"
#include "boot_manager/core/spi_controller.h"
#include "sim/devices/spi_flash/spi_flash_device.h"
#include "support/platform_config/pcd_access.h"
#include "tests/boot_manager_core/firmware_fixture.h"
#include "uefi/protocols/spi_flash_service.h"

namespace {

using nlohmann::json;
using spine::testing::HexOf;
using spine::testing::PlatformTest;

constexpr std::uint32_t kUnused = 0x7FFF;

// A flash descriptor: map, one component section dword and the region dwords.
struct DescriptorLayout {
  unsigned components = 1;
  std::uint32_t densities = 0x5;  // component 1 in bits 0-3, component 2 in bits 4-7
  std::vector<std::uint32_t> regions;
  std::uint32_t region_base = 0x40;  // where the map says the regions are
};

void PutDword(std::vector<std::uint8_t>& image, std::size_t offset, std::uint32_t value) {
  if (image.size() < offset + 4) image.resize(offset + 4, 0xFF);
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> Descriptor(const DescriptorLayout& layout) {
  std::vector<std::uint8_t> image(0x1000, 0xFF);
  PutDword(image, 0x10, 0x0FF0A55A);
  PutDword(image, 0x14, 0x03 | (layout.components - 1) << 8 | (layout.region_base >> 4) << 16);
  PutDword(image, 0x30, layout.densities);
  // Regions not given are unused, unless the map points them past the descriptor.
  for (std::size_t i = 0; i < 17; ++i)
    if (i < layout.regions.size() || layout.region_base + 4 * 17 <= image.size())
      PutDword(image, layout.region_base + 4 * i, i < layout.regions.size() ? layout.regions[i] : kUnused);
  return image;
}

std::uint32_t Region(std::uint32_t base, std::uint32_t limit) { return (limit >> 12) << 16 | base >> 12; }

// PCD entries of one candidate part in the four token spaces.
json Candidate(std::uint32_t token, std::uint8_t kind, std::uint32_t id, std::uint16_t unit, std::uint16_t count,
               const std::string& name, std::vector<std::uint8_t> commands = {}) {
  std::vector<std::uint8_t> record = {kind, 0, 0, 0};
  for (std::uint32_t value : {id, 0u})
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  for (std::uint16_t value : {unit, count})
    for (int i = 0; i < 2; ++i) record.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  if (commands.empty())
    commands = {0, 0, 0, 0, 0x03, 0x02, 0x20, 0x05, 0x06, 0x01, 0x9F, 0, 0, 0, 0, 0, 0, 0,
                0, 0, 0, 0, 0,    0,    0x0B, 0x50, 0,    0,    0,    0, 0, 0, 0, 1, 0, 0};
  const std::string t = "0x" + HexOf({static_cast<std::uint8_t>(token >> 24), static_cast<std::uint8_t>(token >> 16),
                                      static_cast<std::uint8_t>(token >> 8), static_cast<std::uint8_t>(token)});
  return json::array({
      {{"space", "cbdef572-719d-426e-8a43-75ae913cffb2"}, {"token", t}, {"type", "ptr"}, {"value", HexOf(record)}},
      {{"space", "ec17a54e-fec1-431b-ad9c-b4f0bc6e2e56"}, {"token", t}, {"type", "ptr"}, {"value", HexOf(commands)}},
      {{"space", "2f779836-610c-4615-a462-54e73ef16192"}, {"token", t}, {"type", "ptr"}, {"value", {{"asciiz", name}}}},
      {{"space", "e9a68f2a-13f1-4505-b6a1-e182188ac49a"},
       {"token", t},
       {"type", "ptr"},
       {"value", {{"asciiz", "Maker"}}}},
  });
}

// The candidates of the sample laptop: two Winbond parts and the generic SFDP part.
json LaptopCandidates(std::uint32_t chosen = 0) {
  json pcds = json::array({
      {{"space", "cbdef572-719d-426e-8a43-75ae913cffb2"}, {"token", "0x20000001"}, {"type", "u32"}, {"value", chosen}},
      {{"space", "ffd4675e-ff47-46d9-ac24-8b331f937737"}, {"token", "0x101026"}, {"type", "u32"}, {"value", 0}},
  });
  for (const json& candidate : {Candidate(0x20000010, 3, 0x1740EF, 16, 2048, "W25Q64JV"),
                                Candidate(0x20000012, 3, 0x1840EF, 16, 4096, "W25Q128JV"),
                                Candidate(0x12345678, 3, 0x12345678, 16, 2048, "generic")})
    for (const json& entry : candidate) pcds.push_back(entry);
  return pcds;
}

// Without an image of its own the part gets a descriptor with a 64 KiB BIOS region.
json SpiDevice(const json& part, const std::vector<std::uint8_t>& image, const std::string& cycles = "complete") {
  const auto bytes = image.empty() ? Descriptor({.regions = {kUnused, Region(0xFF0000, 0xFFF000)}}) : image;
  return {{"kind", "spi-flash"}, {"name", "spi"}, {"part", part}, {"cycles", cycles}, {"image", HexOf(bytes)}};
}

// A part of one's own: a JEDEC ID and an SFDP space.
json CustomPart(const std::vector<std::uint8_t>& sfdp, std::uint64_t size = 16u << 20) {
  return {{"name", "custom"}, {"jedec_id", "c8 40 18"}, {"size", size}, {"sfdp", HexOf(sfdp)}};
}

// An SFDP space with one basic table of the given double words at 0x30.
std::vector<std::uint8_t> Sfdp(const std::vector<std::uint32_t>& dwords, int length = -1,
                               std::uint32_t pointer = 0x30) {
  std::vector<std::uint8_t> space = {'S',
                                     'F',
                                     'D',
                                     'P',
                                     6,
                                     1,
                                     0,
                                     0xFF,
                                     0,
                                     6,
                                     1,
                                     static_cast<std::uint8_t>(length < 0 ? dwords.size() : length),
                                     static_cast<std::uint8_t>(pointer),
                                     static_cast<std::uint8_t>(pointer >> 8),
                                     static_cast<std::uint8_t>(pointer >> 16),
                                     0xFF};
  space.resize(0x30, 0xFF);
  for (std::size_t i = 0; i < dwords.size(); ++i) PutDword(space, 0x30 + 4 * i, dwords[i]);
  return space;
}

class FlashDevice : public PlatformTest {
 protected:
  void UseMachine(json devices, const json& pcds = json::array()) {
    devices.push_back({{"kind", "trace-channel"}, {"enable", "0x05"}});
    Use(json{{"devices", devices}, {"pcds", pcds}}.dump());
  }
  sim::SpiFlashDevice& Spi() { return *Platform().FirstDevice<sim::SpiFlashDevice>(); }
  std::vector<SpiRegionEntry> Table() {
    std::vector<SpiRegionEntry> entries;
    for (const SpiRegionEntry& entry : gDriverCore.Spi.Regions) {
      if (entry.Kind == 0xFF) break;
      entries.push_back(entry);
    }
    return entries;
  }
  std::string PartName() { return std::string(gDriverCore.Part.Descriptor.Name); }
};

// ---- controller set-up ----

TEST_F(FlashDevice, OneComponentOfDensity5WithTheBiosRegionAt4MiBGivesFlashBaseFF400000) {
  std::vector<std::uint32_t> regions(17, kUnused);
  regions[0] = Region(0, 0);
  regions[1] = Region(0x400000, 0xFFF000);
  regions[2] = Region(0x3000, 0x3FF000);
  regions[3] = Region(0x1000, 0x2000);
  regions[5] = Region(0x1000, 0x0000);  // limit below base: unused
  regions[8] = Region(0x100000, 0x1FF000);
  regions[9] = Region(0x200000, 0x200000);
  UseMachine(json::array({SpiDevice("W25Q128JV", Descriptor({.regions = regions}))}), LaptopCandidates());
  ASSERT_EQ(SetUpSpiController(), EFI_SUCCESS);

  const SpiControllerState& spi = gDriverCore.Spi;
  EXPECT_EQ(spi.RegisterBase, 0xFE010000u);
  EXPECT_EQ(spi.ComponentCount, 1);
  EXPECT_EQ(spi.BiosRegionStart, 0x400000u);
  EXPECT_EQ(spi.FlashBase, 0xFF400000u);
  EXPECT_EQ(PcdGet32(kFlashBasePcdTokenSpace, kFlashBasePcdToken), 0xFF400000u);
  EXPECT_EQ(spi.WindowBase, 0xFF680000u);
  EXPECT_EQ(spi.WindowSize, 0x980000u);

  // The sample's access rights (0x0A0B): read 0, 1, 3; write 1, 3. Region 8 is always
  // accessible; region 5 is unused and leaves no entry.
  struct Row {
    UINT8 kind;
    UINT32 base;
    UINT32 size;
    UINT8 accessible;
  };
  const std::vector<Row> expected = {{0, 0, 0x1000, 0},      {1, 0x400000, 0xC00000, 1}, {2, 0x3000, 0x3FD000, 0},
                                     {3, 0x1000, 0x2000, 1}, {5, 0x100000, 0x100000, 1}, {9, 0x200000, 0x1000, 1}};
  const auto table = Table();
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(+table[i].Kind, +expected[i].kind);
    EXPECT_EQ(+table[i].Base, expected[i].base);
    EXPECT_EQ(+table[i].Size, expected[i].size);
    EXPECT_EQ(+table[i].Accessible, +expected[i].accessible);
  }
}

TEST_F(FlashDevice, RegionFiveBecomesKindSixAndTwoComponentsAddUp) {
  std::vector<std::uint32_t> regions(17, kUnused);
  regions[1] = Region(0x800000, 0xFFF000);
  regions[5] = Region(0x10000, 0x1F000);
  UseMachine(
      json::array({SpiDevice("W25Q128JV", Descriptor({.components = 2, .densities = 0x44, .regions = regions}))}));
  ASSERT_EQ(SetUpSpiController(), EFI_SUCCESS);
  EXPECT_EQ(gDriverCore.Spi.ComponentCount, 2);
  EXPECT_EQ(gDriverCore.Spi.FlashBase, 0xFF800000u);  // 4 GiB - 2 x 8 MiB + 8 MiB
  const auto table = Table();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(+table[1].Kind, 6);
  EXPECT_EQ(+table[1].Accessible, 0) << "no read or write right for region 5";
}

TEST_F(FlashDevice, WithoutAControllerNothingIsReadOrWritten) {
  UseMachine(json::array(), LaptopCandidates());
  EXPECT_EQ(SetUpSpiController(), EFI_NOT_FOUND);
  EXPECT_EQ(gDriverCore.Spi.RegisterBase, 0u);
  EXPECT_TRUE(Table().empty());
  EXPECT_EQ(PcdGet32(kFlashBasePcdTokenSpace, kFlashBasePcdToken), 0u);
  EXPECT_EQ(IdentifyFlashPart(), EFI_NOT_READY) << "no SPI flash service to ask";
  EXPECT_EQ(PcdGet32(kFlashPartPcdTokenSpace, kChosenFlashPartToken), kGenericFlashPartToken);
}

// Descriptors whose fields lie: the table never grows past 17 entries and keeps its end
// byte, and components that cannot fit below 4 GiB give no flash base.
TEST_F(FlashDevice, HostileDescriptors) {
  struct Case {
    const char* name;
    DescriptorLayout layout;
    std::size_t entries;
    bool flash_base;
  };
  const std::vector<Case> cases = {
      {"every region all ones", {.regions = std::vector<std::uint32_t>(17, 0xFFFFFFFF)}, 17, false},
      {"largest densities, two components", {.components = 2, .densities = 0xFF, .regions = {}}, 0, false},
      {"four components",
       {.components = 4, .densities = 0x55, .regions = {kUnused, Region(0x400000, 0xFFF000)}},
       1,
       true},
      {"regions past the image", {.regions = {}, .region_base = 0xFF0}, 17, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseMachine(json::array({SpiDevice("W25Q128JV", Descriptor(c.layout))}));
    EFI_STATUS status = SetUpSpiController();
    EXPECT_EQ(Table().size(), c.entries);
    if (c.entries == 17) {
      EXPECT_EQ(reinterpret_cast<const UINT8*>(&gDriverCore.Spi.Regions[17])[0], 0xFF);
    }
    EXPECT_EQ(gDriverCore.Spi.FlashBase != 0, c.flash_base);
    EXPECT_EQ(status, c.flash_base ? EFI_SUCCESS : EFI_DEVICE_ERROR);
    EXPECT_TRUE(Platform().Bus().Unmapped().empty());
  }
}

// The SPI flash service is located at the controller's set-up; the flash service,
// installed later, by the lookups of step 14, which keep what was found before. The
// controller's exit-boot-services event exists until the teardown closes it.
TEST_F(FlashDevice, ServiceLookupsFindWhatIsInstalledAndKeepWhatWasFound) {
  UseMachine(json::array({SpiDevice("W25Q128JV", {})}));
  (void)SetUpSpiController();  // the state it leaves is what is checked
  SpiFlashServiceProtocol* spi_service = gDriverCore.Spi.SpiService;
  EXPECT_NE(spi_service, nullptr);
  EXPECT_EQ(gDriverCore.Spi.FlashService, nullptr);
  ASSERT_NE(gDriverCore.Spi.ExitBootServicesEvent, nullptr);

  static int flash_service = 0;
  static SpiFlashServiceProtocol other_spi_service = {};
  Platform().Boot().InstallOnNewHandle(kFlashServiceProtocolGuid, &flash_service);
  Platform().Boot().InstallOnNewHandle(kSpiFlashServiceProtocolGuid, &other_spi_service);
  LocateFlashServices();
  EXPECT_EQ(gDriverCore.Spi.FlashService, &flash_service);
  EXPECT_EQ(gDriverCore.Spi.SpiService, spi_service) << "the service found first is kept";
  LocateFlashServices();
  EXPECT_EQ(gDriverCore.Spi.FlashService, &flash_service);

  TearDownSpiController();
  EXPECT_EQ(gDriverCore.Spi.ExitBootServicesEvent, nullptr);
}

// ---- part identification ----

TEST_F(FlashDevice, TheCandidateWhoseJedecIdMatchesIsChosen) {
  UseMachine(json::array({SpiDevice("W25Q128JV", Descriptor({.regions = {kUnused, Region(0x400000, 0xFFF000)}}))}),
             LaptopCandidates());
  (void)SetUpSpiController();  // the state it leaves is what is checked
  EXPECT_EQ(IdentifyFlashPart(), EFI_SUCCESS);
  EXPECT_EQ(PcdGet32(kFlashPartPcdTokenSpace, kChosenFlashPartToken), 0x20000012u);
  const FlashPartDescriptor& descriptor = gDriverCore.Part.Descriptor;
  EXPECT_EQ(gDriverCore.Flash.PartDescriptor, &descriptor);
  EXPECT_EQ(+descriptor.Kind, 3u);
  EXPECT_EQ(+descriptor.DeviceId, 0x1840EFu);
  EXPECT_EQ(+descriptor.SizeCode, 8);  // 16 MiB
  EXPECT_EQ(+descriptor.End, 0xFFFF);
  EXPECT_EQ(PartName(), "W25Q128JV");
  const auto* commands = static_cast<const SpiCommandData*>(descriptor.CommandData);
  EXPECT_EQ(+commands->Instructions[kInstructionErase], 0x20);
  EXPECT_EQ(+commands->PartSize, 16u << 20);
  EXPECT_EQ(+commands->Value32, 0x100u);
  EXPECT_EQ(Spi().Cycles().at("read_jedec_id"), 2u) << "the 8 MiB part first, then the 16 MiB one";
  EXPECT_EQ(Spi().ProgramCycles(), 0u);
}

TEST_F(FlashDevice, TheRememberedTokenIsProbedFirst) {
  UseMachine(json::array({SpiDevice("W25Q128JV", {})}), LaptopCandidates(0x20000012));
  (void)SetUpSpiController();  // the state it leaves is what is checked
  EXPECT_EQ(IdentifyFlashPart(), EFI_SUCCESS);
  EXPECT_EQ(Spi().Cycles().at("read_jedec_id"), 1u);
  EXPECT_EQ(PcdGet32(kFlashPartPcdTokenSpace, kChosenFlashPartToken), 0x20000012u);
}

// A part no candidate names is learned from its SFDP tables as the generic part.
TEST_F(FlashDevice, AnUnlistedPartIsLearnedFromSfdp) {
  struct Case {
    const char* name;
    json part;
    UINT32 size;
    UINT8 size_code;
    UINT16 unit, count;
    UINT32 flags;  // volatile status write (bit 3) and no write enable for status (bit 10)
  };
  const std::vector<Case> cases = {
      {"MX25L25645G", "MX25L25645G", 32u << 20, 9, 16, 8192, 1u << 3 | 1u << 10},
      {"MT25QL01G (1 Gbit)", "MT25QL01G", 128u << 20, 0xFF, 16, 32768, 1u << 3 | 1u << 10},
      {"density 0x80000021 (1 GiB)", CustomPart(Sfdp({0xFFF920ED, 0x80000021})), 1u << 30, 0xFF, 128, 32768, 1u << 3},
      {"density 2^N of 4 Mbit", CustomPart(Sfdp({0xFFF920E1, 0x80000016})), 512u << 10, 3, 16, 128, 1u << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseMachine(json::array({SpiDevice(c.part, {})}), LaptopCandidates());
    (void)SetUpSpiController();  // the state it leaves is what is checked
    EXPECT_EQ(IdentifyFlashPart(), EFI_SUCCESS);
    EXPECT_EQ(PcdGet32(kFlashPartPcdTokenSpace, kChosenFlashPartToken), kGenericFlashPartToken);
    const FlashPartDescriptor& descriptor = gDriverCore.Part.Descriptor;
    const auto* commands = static_cast<const SpiCommandData*>(descriptor.CommandData);
    EXPECT_EQ(+commands->PartSize, c.size);
    EXPECT_EQ(+descriptor.SizeCode, +c.size_code);
    EXPECT_EQ(+descriptor.BlockUnit, c.unit);
    EXPECT_EQ(+descriptor.BlockCount, c.count);
    EXPECT_EQ(static_cast<UINT64>(descriptor.BlockUnit) * descriptor.BlockCount * 256, c.size);
    EXPECT_EQ(+commands->Flags & 0x40B, c.flags);
    EXPECT_EQ(+commands->Instructions[kInstructionErase], 0x20);
  }
}

// SFDP spaces that lie: the generic part keeps what its PCDs say, nothing is read past
// the nine double words the driver asks for, and identification still ends.
TEST_F(FlashDevice, HostileSfdpLeavesTheGenericPartAsItsPcdsSay) {
  std::vector<std::uint8_t> long_table = Sfdp({0xFFF920E5, 0x07FFFFFF}, 0xFF);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> sfdp;
    EFI_STATUS status;
  };
  const std::vector<Case> cases = {
      {"no SFDP at all", {}, EFI_SUCCESS},
      {"signature off by one",
       [] {
         auto s = Sfdp({0xFFF920E5, 0x07FFFFFF});
         s[3] = 'Q';
         return s;
       }(),
       EFI_SUCCESS},
      {"table of one double word", Sfdp({0xFFF920E5, 0x07FFFFFF}, 1), EFI_SUCCESS},
      {"table pointer at the end of the space", Sfdp({}, 9, 0xFFFFFF), EFI_UNSUPPORTED},
      {"no 4 KiB erase", Sfdp({0xFFF920E4, 0x07FFFFFF}), EFI_UNSUPPORTED},
      {"erase instruction 0xFF", Sfdp({0xFFF9FFE5, 0x07FFFFFF}), EFI_UNSUPPORTED},
      {"density 2^63 bits", Sfdp({0xFFF920E5, 0x8000003F}), EFI_UNSUPPORTED},
      {"density 2^35 bits (4 GiB)", Sfdp({0xFFF920E5, 0x80000023}), EFI_UNSUPPORTED},
      {"density 2^2 bits", Sfdp({0xFFF920E5, 0x80000002}), EFI_UNSUPPORTED},
      {"density below one erase block", Sfdp({0xFFF920E5, 0x00000FFF}), EFI_UNSUPPORTED},
      {"length 255 double words", long_table, EFI_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseMachine(json::array({SpiDevice(CustomPart(c.sfdp), {})}), LaptopCandidates());
    (void)SetUpSpiController();  // the state it leaves is what is checked
    EXPECT_EQ(IdentifyFlashPart(), c.status);
    EXPECT_EQ(PcdGet32(kFlashPartPcdTokenSpace, kChosenFlashPartToken), kGenericFlashPartToken);
    const FlashPartDescriptor& descriptor = gDriverCore.Part.Descriptor;
    if (std::string(c.name) == "length 255 double words") {
      EXPECT_EQ(+descriptor.BlockCount, 4096) << "learned: 16 MiB";
      continue;
    }
    EXPECT_EQ(+descriptor.BlockUnit, 16);
    EXPECT_EQ(+descriptor.BlockCount, 2048) << "as the generic part's PCD says";
    EXPECT_EQ(+descriptor.SizeCode, 7);
  }
}

TEST_F(FlashDevice, AControllerThatNeverFinishesACycleTimesOut) {
  UseMachine(json::array({SpiDevice("W25Q128JV", {}, "never-finish")}), LaptopCandidates());
  (void)SetUpSpiController();  // the state it leaves is what is checked
  EXPECT_EQ(IdentifyFlashPart(), EFI_TIMEOUT);
  EXPECT_EQ(PcdGet32(kFlashPartPcdTokenSpace, kChosenFlashPartToken), kGenericFlashPartToken);
  json report;
  Spi().Report(report);
  EXPECT_EQ(report["cycles"], json::parse(R"({"read_jedec_id": 1})")) << "later probes find it still busy";
  EXPECT_EQ(report["service_calls"], json::parse(R"(["ReadId(mode 0): EFI_TIMEOUT", "ReadId(mode 0): EFI_TIMEOUT",
                                                     "ReadSfdp(0x0, 16): EFI_TIMEOUT"])"));
}

// Candidates that cannot be probed are passed over: a record shorter than its fields,
// an unknown device kind, a kind this driver does not probe, a missing command table.
TEST_F(FlashDevice, CandidatesThatCannotBeProbedArePassedOver) {
  json pcds = LaptopCandidates();
  for (const json& entry : Candidate(0x20000002, 7, 0x1840EF, 16, 4096, "kind 7")) pcds.push_back(entry);
  for (const json& entry : Candidate(0x20000003, 2, 0x1840EF, 16, 4096, "kind 2")) pcds.push_back(entry);
  json short_record = Candidate(0x20000004, 3, 0x1840EF, 16, 4096, "short");
  short_record[0]["value"] = "03000000ef401800";
  for (const json& entry : short_record) pcds.push_back(entry);
  json no_commands = Candidate(0x20000005, 3, 0x1840EF, 16, 4096, "no commands");
  no_commands.erase(1);
  for (const json& entry : no_commands) pcds.push_back(entry);
  UseMachine(json::array({SpiDevice("W25Q128JV", {})}), pcds);
  (void)SetUpSpiController();  // the state it leaves is what is checked
  EXPECT_EQ(IdentifyFlashPart(), EFI_SUCCESS);
  EXPECT_EQ(PcdGet32(kFlashPartPcdTokenSpace, kChosenFlashPartToken), 0x20000012u);
  EXPECT_EQ(PartName(), "W25Q128JV");
}

// Parallel parts answer their identification in the flash window after a command
// sequence; here a scratch window stands for the part.
TEST_F(FlashDevice, ParallelPartsAreProbedWithTheirCommandSequences) {
  auto commands = [](std::uint64_t id, std::uint64_t first, std::uint64_t second) {
    std::vector<std::uint8_t> table(4, 0);
    for (std::uint64_t address : {id, first, second})
      for (int i = 0; i < 8; ++i) table.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    return table;
  };
  json pcds = json::array(
      {{{"space", "cbdef572-719d-426e-8a43-75ae913cffb2"}, {"token", "0x20000001"}, {"type", "u32"}, {"value", 0}}});
  for (const json& entry :
       Candidate(0x20000020, 0, 0x2222, 256, 4, "JEDEC wrong", commands(0xFFFF0000, 0xFFFF5555, 0xFFFF2AAA)))
    pcds.push_back(entry);
  for (const json& entry :
       Candidate(0x20000021, 0, 0xD6BF, 256, 4, "JEDEC", commands(0xFFFF0000, 0xFFFF5555, 0xFFFF2AAA)))
    pcds.push_back(entry);
  for (const json& entry : Candidate(0x12345678, 3, 0x12345678, 16, 16, "generic")) pcds.push_back(entry);
  Use(json{{"pcds", pcds},
           {"memory_windows", {{{"name", "part"}, {"base", "0xFFFF0000"}, {"data", "bf d6"}, {"size", 0x10000}}}}}
          .dump());
  EXPECT_EQ(IdentifyFlashPart(), EFI_SUCCESS);
  EXPECT_EQ(PcdGet32(kFlashPartPcdTokenSpace, kChosenFlashPartToken), 0x20000021u);
  EXPECT_EQ(+gDriverCore.Part.Descriptor.SizeCode, 2);  // 256 x 4 blocks of 256 bytes: 256 KiB
}

// ---- SFDP parsers ----

TEST(SfdpParsers, DensityWords) {
  struct Case {
    UINT32 density;
    UINT64 bytes;  // 0: refused
  };
  const Case cases[] = {{0x03FFFFFF, 8u << 20},   {0x07FFFFFF, 16u << 20},  {0x3FFFFFFF, 128u << 20},
                        {0x7FFFFFFF, 256u << 20}, {0x80000021, 1ull << 30}, {0x80000022, 1ull << 31},
                        {0x80000023, 0},          {0x80000003, 0},          {0xFFFFFFFF, 0},
                        {0x00007FFF, 4096},       {0x00000000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.density);
    const UINT32 dwords[2] = {0xFFF920E5, c.density};
    SfdpPart part = {};
    EXPECT_EQ(ParseSfdpBasicTable(dwords, 2, &part), c.bytes == 0 ? EFI_UNSUPPORTED : EFI_SUCCESS);
    if (c.bytes != 0) {
      EXPECT_EQ(part.SizeBytes, c.bytes);
    }
  }
}

TEST(SfdpParsers, HeaderNeedsTheSignatureAndTwoDoubleWords) {
  UINT8 header[kSfdpHeaderBytes] = {'S', 'F', 'D', 'P', 6, 1, 0, 0xFF, 0, 6, 1, 16, 0x80, 0x01, 0x02, 0xFF};
  SfdpBasicTable table = {};
  ASSERT_TRUE(ParseSfdpHeader(header, &table));
  EXPECT_EQ(table.Address, 0x020180u);
  EXPECT_EQ(table.Dwords, 16u);
  header[11] = 1;
  EXPECT_FALSE(ParseSfdpHeader(header, &table));
  header[11] = 2;
  header[0] = 's';
  EXPECT_FALSE(ParseSfdpHeader(header, &table));
}

TEST(FlashSizeCodes, FromTheBlockGeometry) {
  const std::pair<UINT64, UINT8> cases[] = {{128u << 10, 1},    {1u << 20, 4},     {16u << 20, 8}, {64u << 20, 10},
                                            {128u << 20, 0xFF}, {96u << 10, 0xFF}, {0, 0xFF}};
  for (const auto& [bytes, code] : cases) EXPECT_EQ(FlashSizeCode(bytes), code) << bytes;
}

}  // namespace
