// The sample laptop boots with Selvane, host-linked and as the shipped Selvane.efi: the
// run report shows the load-file handle, the shared records, the library package lists
// with the flash map's build information, and the boot script table saved in the lock
// box at ready-to-lock.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "sim/platform/platform.h"
#include "tests/boot_manager_core/firmware_fixture.h"

namespace {

using nlohmann::json;

// Every test below takes one of these values as its parameter. HostLinked leaves the platform
// options at their defaults, while PeImage points images_dir at the folder that holds Selvane.efi.
// BootLaptop turns the value into a run report, and the tests make the same assertions on it
// either way, so the two builds have to show the same behaviour.
enum class Build { HostLinked, PeImage };

// The environment variable wins over the path compiled in through the macro of the same name, so a
// run can use another image folder without a rebuild. A variable that is set but empty still
// counts as set.
std::filesystem::path EfiFolder() {
  const char* dir = std::getenv("SELVANE_EFI_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path(SELVANE_EFI_DIR);
}

// The sample laptop, changed by Change (the machine description as JSON) first.
json BootLaptop(Build build, const std::function<void(json&)>& Change = nullptr) {
  spine::testing::ResetFirmwareState();
  const std::filesystem::path file = std::filesystem::path(SELVANE_SOURCE_DIR) / "examples/machines/laptop.json";
  std::ifstream in(file);
  json description = json::parse(in);
  if (Change) Change(description);
  sim::Machine machine = sim::ParseMachine(description.dump(), file.string(), file.parent_path());
  sim::PlatformOptions options;
  if (build == Build::PeImage) {
    options.images_dir = EfiFolder();
    EXPECT_TRUE(std::filesystem::exists(options.images_dir / "Selvane.efi"))
        << options.images_dir << " has no Selvane.efi; build the firmware images first";
  }
  sim::Platform platform(machine, options);
  platform.Dispatch();
  EXPECT_EQ(platform.ExitBootServices(), EFI_SUCCESS);
  json report = platform.Report();
  spine::testing::ResetFirmwareState();
  return report;
}

// Returns the first match as a pointer into the list, so the caller must keep the report alive
// while using it. The contains check comes first because indexing a const object with a missing
// key is undefined.
const json* FindBy(const json& list, const char* key, const std::string& value) {
  for (const auto& entry : list)
    if (entry.contains(key) && entry[key] == value) return &entry;
  return nullptr;
}

class Laptop : public ::testing::TestWithParam<Build> {};

TEST_P(Laptop, SelvaneLoadsAndItsRecordsShowInTheRunReport) {
  const json report = BootLaptop(GetParam());
  const json* selvane = FindBy(report["images"], "name", "Selvane");
  ASSERT_NE(selvane, nullptr);
  EXPECT_EQ((*selvane)["status"], "EFI_SUCCESS");

  const json& devices = report["devices"];
  const json* load_file =
      FindBy(devices["handles"]["handles"], "device_path", "0104140033c3541cff240645a9d60a624e09ae7e7fff0400");
  ASSERT_NE(load_file, nullptr);
  EXPECT_EQ((*load_file)["protocols"], json({"DevicePath", "LoadFile"}));

  const json& records = devices["shared-records"];
  EXPECT_EQ(records["boot_manager_shared_state"]["bytes_0_to_4"], "0000010100");
  EXPECT_EQ(records["flash_map_copy"]["signature"], "QFDM");
  const json* setup_forms = FindBy(records["signal_points"], "guid", "d74ef78e-c75b-4786-ba79-d2c2b6725250");
  ASSERT_NE(setup_forms, nullptr);
  EXPECT_EQ((*setup_forms)["handlers"], json::parse(R"([{"priority": 8, "removed": false}])"));
}

TEST_P(Laptop, BuildInformationTextsReplaceTheBootLibStrings) {
  const json report = BootLaptop(GetParam());
  const json* boot_lib =
      FindBy(report["devices"]["hii"]["package_lists"], "guid", "3b4d9b23-95ac-44f6-9fcd-0e9594586c72");
  ASSERT_NE(boot_lib, nullptr);
  json changed = json::array();
  for (const auto& [id, text] : {std::pair{25, "QV14 1.07.2"}, {26, "LTP14 Rev B"}, {27, "Quorvanta Core 5.32"}})
    for (const char* language : {"en-US", "fr-FR", "es-ES", "zh-TW", "zh-CN"})
      changed.push_back({{"language", language}, {"id", id}, {"text", text}});
  EXPECT_EQ((*boot_lib)["changed_strings"], changed);
  std::vector<std::string> languages;
  for (const auto& language : (*boot_lib)["languages"]) languages.push_back(language["language"]);
  EXPECT_EQ(languages, (std::vector<std::string>{"en-US", "fr-FR", "es-ES", "zh-TW", "zh-CN"}));
  EXPECT_NE(FindBy(report["devices"]["hii"]["package_lists"], "guid", "55f53162-7301-48a2-892d-97ecead6c8f2"), nullptr);
}

TEST_P(Laptop, ReadyToLockSavesTheBootScriptTable) {
  const json report = BootLaptop(GetParam());
  const json& messages = report["devices"]["smm"]["lock_box_messages"];
  ASSERT_EQ(messages.size(), 4u);
  // The messages come in pairs, a save followed by its attributes: 0 and 1 for the table, 2 and 3
  // for the 8-byte base address.
  EXPECT_EQ(messages[0]["command"], "save");
  EXPECT_EQ(messages[0]["entry"], "aea6b965-dcf5-4311-b4b8-0f12464494d2");
  EXPECT_EQ(messages[1]["command"], "set attributes");
  EXPECT_EQ(messages[2]["entry"], "1810ab4a-2314-4df6-81eb-67c6ec058591");
  EXPECT_EQ(messages[2]["length"], 8);
  for (const auto& message : messages) EXPECT_EQ(message["status"], "EFI_SUCCESS");
}

json* SpiFlash(json& description) {
  for (json& device : description["devices"])
    if (device["kind"] == "spi-flash") return &device;
  ADD_FAILURE() << "the laptop has no spi-flash device";
  return nullptr;
}

std::vector<std::string> FlashTraceLines(const json& report) {
  std::vector<std::string> lines;
  for (const std::string line : report["trace"])
    if (line.rfind("SPI:", 0) == 0 || line.rfind("Flash part:", 0) == 0) lines.push_back(line);
  return lines;
}

TEST_P(Laptop, TheFlashPartIsIdentifiedAndNothingIsProgrammed) {
  const json report = BootLaptop(GetParam());
  const json& spi = report["devices"]["spi-flash"];
  EXPECT_EQ(spi["cycles"], json::parse(R"({"read_jedec_id": 2})"));
  EXPECT_EQ(spi["program_cycles"], 0);
  EXPECT_EQ(spi["bios_window"]["base"], "0xff400000");
  EXPECT_EQ(
      FlashTraceLines(report),
      (std::vector<std::string>{
          "SPI: registers FE010000, 1 component(s), BIOS region 400000, flash base FF400000",
          "SPI: region 0 base 0 size 1000 accessible 0", "SPI: region 1 base 400000 size C00000 accessible 1",
          "SPI: region 2 base 3000 size 3FD000 accessible 0", "SPI: region 3 base 1000 size 2000 accessible 1",
          "Flash part: token 20000012 (Success) kind 3 id 1840EF \"W25Q128JV\" size 1000000 code 8 blocks 4096 x 4096"}));
  const json* flash_base = FindBy(report["pcd"]["set_tokens"], "token", "0x101026");
  ASSERT_NE(flash_base, nullptr);
  EXPECT_EQ((*flash_base)["value"], "000040ff");
  const json* chosen = FindBy(report["pcd"]["set_tokens"], "token", "0x20000001");
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ((*chosen)["value"], "12000020");
  const json* window = FindBy(report["memory_space"]["attribute_changes"], "base", "0xff680000");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ((*window)["length"], "0x980000");
  EXPECT_EQ((*window)["status"], "EFI_SUCCESS");
}

TEST_P(Laptop, AControllerThatNeverFinishesLeavesTheGenericPart) {
  const json report =
      BootLaptop(GetParam(), [](json& description) { (*SpiFlash(description))["cycles"] = "never-finish"; });
  const json* selvane = FindBy(report["images"], "name", "Selvane");
  ASSERT_NE(selvane, nullptr);
  EXPECT_EQ((*selvane)["status"], "EFI_SUCCESS");
  const std::vector<std::string> lines = FlashTraceLines(report);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("Flash part: token 12345678 (Time out)", 0), 0u) << lines.back();
  EXPECT_EQ(report["devices"]["spi-flash"]["program_cycles"], 0);
}

// A descriptor whose map points its regions past the image and claims the largest
// densities: no flash base, an empty table, and the boot goes on.
TEST_P(Laptop, AHostileDescriptorGivesNoFlashBase) {
  const json report = BootLaptop(GetParam(), [](json& description) {
    (*SpiFlash(description))["image"] = "ffffffffffffffffffffffffffffffff 5aa5f00f 0301ff00 ffffffff ffffffff";
  });
  const json* selvane = FindBy(report["images"], "name", "Selvane");
  ASSERT_NE(selvane, nullptr);
  EXPECT_EQ((*selvane)["status"], "EFI_SUCCESS");
  EXPECT_EQ(FindBy(report["pcd"]["set_tokens"], "token", "0x101026"), nullptr);
  EXPECT_EQ(report["devices"]["spi-flash"]["program_cycles"], 0);
}

// The laptop's flash map HOB: its header bytes and entries as the description builds them.
json& FlashMapData(json& description) {
  for (json& hob : description["hobs"])
    if (hob["guid"] == "77f7a464-7409-4a19-8aae-3f36a2028b93") return hob["data"]["concat"];
  ADD_FAILURE() << "the laptop has no flash map HOB";
  return description;
}

// An SFDP space with one basic parameter table of the given double words at 0x30,
// whose parameter header says it has `length` double words at `pointer`.
std::string SfdpSpace(const std::vector<std::uint32_t>& dwords, std::uint8_t length, std::uint32_t pointer = 0x30) {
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
                                     length,
                                     static_cast<std::uint8_t>(pointer),
                                     static_cast<std::uint8_t>(pointer >> 8),
                                     static_cast<std::uint8_t>(pointer >> 16),
                                     0xFF};
  space.resize(0x30, 0xFF);
  for (std::uint32_t dword : dwords)
    for (int i = 0; i < 4; ++i) space.push_back(static_cast<std::uint8_t>(dword >> (8 * i)));
  return spine::testing::HexOf(space);
}

// A part no candidate lists (so the generic part learns it from its SFDP space).
std::function<void(json&)> UnlistedPart(std::string sfdp) {
  return [sfdp](json& description) {
    (*SpiFlash(description))["part"] = {
        {"name", "unlisted"}, {"jedec_id", "c8 40 18"}, {"size", 16u << 20}, {"sfdp", sfdp}};
  };
}

struct FlashEdgeCase {
  const char* label;
  std::function<void(json&)> change;
  std::string trace_line;  // a flash line the run must show (the part line is the last)
  bool build_information;  // the BootLib strings took the flash map's texts
};

std::vector<FlashEdgeCase> FlashEdgeCases() {
  const std::string w25q128 =
      "Flash part: token 20000012 (Success) kind 3 id 1840EF \"W25Q128JV\" size 1000000 code 8 blocks 4096 x 4096";
  return {
      {"flash map checksum off by one", [](json& d) { FlashMapData(d)[2]["u8"][0] = 130; }, w25q128, false},
      // A hidden build information entry, pointing at erased flash, goes before the
      // visible one: the map grows by one entry of 56 bytes, the checksum follows.
      {"a hidden entry before the visible one",
       [](json& d) {
         json& map = FlashMapData(d);
         map[1]["u32"][0] = 196 + 56;
         map[2]["u8"][0] = 129 - 56;
         const json hidden = json::array({{{"guid", "32415dfc-d106-48c7-9eb5-806c114dd107"}},
                                          {{"repeat", {{"byte", 0}, {"count", 16}}}},
                                          {{"u64", {"0x00A00000", "0x00000100"}}},
                                          {{"u32", {2, 0}}}});
         map.insert(map.begin() + 4, hidden.begin(), hidden.end());
       },
       w25q128, true},
      {"region 8 without access rights is accessible",
       [](json& d) {
         for (json& part : (*SpiFlash(d))["image"]["concat"])
           if (part.contains("u32") && part["u32"].size() == 13) part["u32"][4] = "0x01FF0100";
       },
       "SPI: region 5 base 100000 size 100000 accessible 1", true},
      {"a 1 Gbit part learned from its SFDP tables", [](json& d) { (*SpiFlash(d))["part"] = "MT25QL01G"; },
       "Flash part: token 12345678 (Success) kind 3 id 12345678 \"SFDP serial flash\" size 8000000 code 255 blocks "
       "32768 x 4096",
       true},
      {"SFDP density 0x80000021 gives 1 GiB", UnlistedPart(SfdpSpace({0xFFF920E5, 0x80000021}, 2)),
       "Flash part: token 12345678 (Success) kind 3 id 12345678 \"SFDP serial flash\" size 40000000 code 255 blocks "
       "32768 x 32768",
       true},
      {"an SFDP table pointer past the space", UnlistedPart(SfdpSpace({}, 9, 0xFFFFFF)),
       "Flash part: token 12345678 (Unsupported) kind 3 id 12345678 \"SFDP serial flash\" size 1000000 code 8 blocks "
       "4096 x 4096",
       true},
      {"an SFDP header that is not one", UnlistedPart("53464451 0601 00ff 000601 02 300000 ff"),
       "Flash part: token 12345678 (Success) kind 3 id 12345678 \"SFDP serial flash\" size 1000000 code 8 blocks "
       "4096 x 4096",
       true},
  };
}

// Edge cases of the flash map and the flash part on the whole laptop: the boot goes on,
// nothing is programmed, and the lines of the trace say what the driver made of them.
TEST_P(Laptop, FlashMapAndFlashPartEdgeCases) {
  for (const FlashEdgeCase& c : FlashEdgeCases()) {
    SCOPED_TRACE(c.label);
    const json report = BootLaptop(GetParam(), c.change);
    const json* selvane = FindBy(report["images"], "name", "Selvane");
    ASSERT_NE(selvane, nullptr);
    EXPECT_EQ((*selvane)["status"], "EFI_SUCCESS");
    const std::vector<std::string> lines = FlashTraceLines(report);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.trace_line), lines.end()) << ::testing::PrintToString(lines);
    if (c.trace_line.rfind("Flash part:", 0) == 0) {
      EXPECT_EQ(lines.back(), c.trace_line);
    }
    EXPECT_EQ(report["devices"]["spi-flash"]["program_cycles"], 0);
    const json* boot_lib =
        FindBy(report["devices"]["hii"]["package_lists"], "guid", "3b4d9b23-95ac-44f6-9fcd-0e9594586c72");
    ASSERT_NE(boot_lib, nullptr);
    EXPECT_EQ((*boot_lib)["changed_strings"].size(), c.build_information ? 15u : 0u);
  }
}

// The lambda gives each case a readable suffix, such as
// SelvaneLoadsAndItsRecordsShowInTheRunReport/host, in place of an index.
INSTANTIATE_TEST_SUITE_P(Builds, Laptop, ::testing::Values(Build::HostLinked, Build::PeImage),
                         [](const auto& info) { return info.param == Build::HostLinked ? "host" : "image"; });

}  // namespace
