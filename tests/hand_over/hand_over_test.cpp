// The operating-system hand-over on a small machine (internal disk with an EFI system
// partition, a data disk, a USB stick): the boot manager check that stores the target
// partition, the hand-over check's conditions, the marking of the boot manager's
// options, and the removable default-boot candidates published as WindowsToGo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/hand_over/boot_manager_check.h"
#include "boot_manager/enumeration/hand_over/boot_manager_version.h"
#include "boot_manager/enumeration/hand_over/hand_over_check.h"
#include "boot_manager/enumeration/hand_over/removable_candidates.h"
#include "sim/devices/boot_manager_services/boot_manager_services_device.h"
#include "support/platform_config/cmos_image.h"
#include "support/platform_config/cmos_settings.h"
#include "tests/enumeration/enumeration_fixture.h"
#include "tests/hand_over/version_image.h"

namespace hand_over_test {

using namespace device_paths_test;
using namespace load_options_test;
using namespace enumeration_test;
namespace {

using hand_over_test::ImageFile;
using hand_over_test::ImageLayout;
using hand_over_test::ResourceLayout;
using hand_over_test::ResourceSection;
using hand_over_test::Version;

constexpr char kBootManagerFile[] = "EFI/Microsoft/Boot/bootmgfw.efi";
constexpr char16_t kBootManagerText[] = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";

std::string Image(std::uint32_t product, const ImageLayout& layout = {}) {
  ResourceLayout resources;
  resources.product_ms = product;
  return hand_over_test::AsString(ImageFile(ResourceSection(resources), layout));
}

class HandOver : public EnumerationTest {
 protected:
  void TearDown() override {
    ClearRemovableCandidates();
    EnumerationTest::TearDown();
  }
  Bytes ShortForm(const std::u16string& file = kBootManagerText) { return Path({EspPartition(), File(file)}); }
  void FirstOption(const Bytes& path, std::uint32_t attributes = 1) {
    SetGlobal(u"Boot0001", OptionBytes(attributes, u"Windows Boot Manager", path));
    SetGlobal(u"BootOrder", {0x01, 0x00});
  }
  std::optional<Bytes> PlatformVariable(const CHAR16* name, const EFI_GUID& guid, UINT32* attributes = nullptr) {
    UINT8 buffer[512];
    UINTN size = sizeof buffer;
    if (EFI_ERROR(Rt()->GetVariable(name, &guid, attributes, &size, buffer))) return std::nullopt;
    return Bytes(buffer, buffer + size);
  }
  void PutPlatform(const CHAR16* name, const EFI_GUID& guid, const Bytes& data, UINT32 attributes = 7) {
    ASSERT_EQ(Rt()->SetVariable(name, &guid, attributes, data.size(), data.data()), EFI_SUCCESS);
  }
  std::optional<Bytes> Target() { return PlatformVariable(kTargetHddDevPathName, kPlatformBootVariableGuid); }
};

TEST_F(HandOver, BootManagerVersionDecidesTheTarget) {
  struct Case {
    const char* name;
    std::string file;  // contents of bootmgfw.efi; empty: no file
    Bytes path;        // null: the short form of bootmgfw.efi on the ESP
    bool stored;
  };
  Bytes fullPath = Path({PciRoot(0), Pci(23, 0), Sata(0, 0xFFFF, 0), EspPartition(), File(kBootManagerText)});
  const Case cases[] = {
      {"version 10.0", Image(Version(10, 0)), {}, true},
      {"version 6.2", Image(Version(6, 2)), {}, true},
      {"version 6.1", Image(Version(6, 1)), {}, false},
      {"PE32 headers", Image(Version(10, 0), {.magic = 0x10B}), {}, true},
      {"other machine", Image(Version(10, 0), {.machine = 0x14C}), {}, false},
      {"no resource directory", Image(Version(10, 0), {.resource_directory = false}), {}, false},
      {"section table past the end of the file", Image(Version(10, 0), {.sections = 0x400}), {}, false},
      {"resource data past the end of the file", Image(Version(10, 0), {.cut = 16}), {}, false},
      {"resource data offset far outside", Image(Version(10, 0), {.resource_raw_offset = 0xFFFFFF00}), {}, false},
      {"resource size far outside", Image(Version(10, 0), {.resource_raw_size = 0xFFFFFFFF}), {}, false},
      {"no .rsrc section", Image(Version(10, 0), {.resource_name = ".data"}), {}, false},
      {"truncated headers", Image(Version(10, 0)).substr(0, 0x100), {}, false},
      {"no file", "", {}, false},
      {"other letter case", Image(Version(10, 0)), ShortForm(u"\\EFI\\microsoft\\boot\\bootmgfw.efi"), false},
      {"a full path is no short form", Image(Version(10, 0)), fullPath, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartTestMachine({});
    if (!c.file.empty()) WriteFile("esp", kBootManagerFile, c.file);
    FirstOption(c.path.empty() ? ShortForm() : c.path);
    EXPECT_EQ(StoreTargetPartition(), EFI_SUCCESS);
    EXPECT_EQ(Target().has_value(), c.stored);
    if (c.stored) {
      UINT32 attributes = 0;
      EXPECT_EQ(PlatformVariable(kTargetHddDevPathName, kPlatformBootVariableGuid, &attributes), EspFull());
      EXPECT_EQ(attributes, 3u);
    }
    TearDown();
    SetUp();
  }
  StartTestMachine({});
  EXPECT_EQ(StoreTargetPartition(), EFI_NOT_FOUND);  // no BootOrder
  SetGlobal(u"BootOrder", {0x05, 0x00});
  EXPECT_EQ(StoreTargetPartition(), EFI_NOT_FOUND);  // no Boot0005
}

// The boot manager images the firmware build links with version resources compiled by
// llvm-rc: 6.1 is not above 6.1, 6.2 and 10.0 are.
TEST_F(HandOver, BuiltBootManagerImages) {
  const char* dir = std::getenv("SELVANE_EFI_DIR");
  std::filesystem::path media = std::filesystem::path(dir != nullptr ? dir : SELVANE_EFI_DIR) / "media";
  struct Case {
    const char* version;
    bool stored;
  };
  for (const Case& c : {Case{"6.1", false}, Case{"6.2", true}, Case{"10.0", true}}) {
    SCOPED_TRACE(c.version);
    std::filesystem::path image =
        media / (std::string("bootmgr-") + c.version) / "EFI" / "Microsoft" / "Boot" / "bootmgfw.efi";
    std::ifstream file(image, std::ios::binary);
    ASSERT_TRUE(file) << image << " is missing; build the firmware images first";
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    StartTestMachine({});
    WriteFile("esp", kBootManagerFile, content);
    FirstOption(ShortForm());
    EXPECT_EQ(StoreTargetPartition(), EFI_SUCCESS);
    EXPECT_EQ(Target().has_value(), c.stored);
    TearDown();
    SetUp();
  }
}

TEST_F(HandOver, BootManagerPathRecognition) {
  StartTestMachine({});
  WriteFile("esp", kBootManagerFile, Image(Version(10, 0)));
  struct Case {
    Bytes path;
    BOOLEAN expected;
  };
  const Case cases[] = {
      {ShortForm(), TRUE},
      {ShortForm(u"\\EFI\\Microsoft\\Boot"), TRUE},  // a part of a listed path, not the boot manager itself
      {ShortForm(u"\\EFI\\BOOT\\BOOTX64.EFI"), FALSE},
      {ShortForm(u"\\EFI\\MICROSOFT\\BOOT\\BOOTMGFW.EFI"), FALSE},
      {Path({EspPartition()}), FALSE},
  };
  for (const Case& c : cases) {
    Bytes path = c.path;
    EXPECT_EQ(IsWindowsBootManagerPath(AsPath(path)), c.expected);
  }
  EXPECT_EQ(IsWindowsBootManagerPath(nullptr), FALSE);
  EXPECT_EQ(BootManagerVersionAbove61(nullptr), FALSE);
}

// The platform's CMOS image HOB with the two settings the hand-over check reads, both
// banks' checksums valid.
nlohmann::json CmosImageHob(UINT8 setting_a, UINT8 setting_b) {
  CmosImage image{};
  image.Bank(CmosBank::Lower)[0x7D] = setting_a;
  image.Bank(CmosBank::Upper)[0x79] = setting_b;
  for (CmosBank bank : {CmosBank::Lower, CmosBank::Upper})
    CmosImageStoreChecksum(image, bank, CmosImageChecksum(image, bank));
  std::string hex;
  for (UINT8 byte : image.Bytes) hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
  return {{"guid", "e5e3f883-f2aa-4a64-8299-97c29a64fffc"}, {"data", hex}};
}

TEST_F(HandOver, CheckConditions) {
  struct Case {
    const char* name;
    std::map<UINTN, UINT8> setup;  // on top of the passing settings
    std::map<std::string, std::string> feature;
    nlohmann::json variables;
    bool boot_next = false;
    bool no_setup = false;
    std::uint32_t attributes = 1;
    int target = 0;  // 0: the ESP's full path, 1: the data disk's, 2: with trailing bytes
    BOOLEAN expected = TRUE;
    UINT8 setting_a = 0;  // CMOS bank 0 index 0x7D
    UINT8 setting_b = 0;  // CMOS bank 1 index 0x79
  };
  auto k27 = [](int byte11) {
    Bytes data(16, 0);
    data[11] = static_cast<UINT8>(byte11);
    return data;
  };
  const Case cases[] = {
      {"all conditions hold", {}, {}, {}},
      {"BootNext pending", {}, {}, {}, true, false, 1, 0, FALSE},
      {"no Setup variable", {}, {}, {}, false, true, 1, 0, FALSE},
      {"boot manager check off", {{101, 1}}, {}, {}, false, false, 1, 0, FALSE},
      {"boot type not grouped", {{125, 0}}, {}, {}, false, false, 1, 0, FALSE},
      {"first option inactive", {}, {}, {}, false, false, 0, 0, FALSE},
      {"target on another disk", {}, {}, {}, false, false, 1, 1, FALSE},
      {"target path with trailing bytes", {}, {}, {}, false, false, 1, 2, FALSE},
      {"K27 blocks with the feature bit",
       {{281, 1}},
       {{"45", "0x40"}},
       {{"K27SetupVariable", k27(1)}},
       false,
       false,
       1,
       0,
       FALSE},
      {"K27 ignored without the feature bit", {{281, 1}}, {}, {{"K27SetupVariable", k27(1)}}},
      {"K27 byte 11 not 1", {{281, 1}}, {{"45", "0x40"}}, {{"K27SetupVariable", k27(2)}}},
      {"Setup byte 281 clear", {}, {{"45", "0x40"}}, {{"K27SetupVariable", k27(1)}}},
      {"HEBT 2 allows", {}, {}, {{"HEBT", Bytes{2}}}},
      {"HEBT 1 blocks", {}, {}, {{"HEBT", Bytes{1}}}, false, false, 1, 0, FALSE},
      {"CMOS setting B set blocks", {}, {}, {}, false, false, 1, 0, FALSE, 0x00, 0x01},
      {"CMOS setting B high bit blocks", {}, {}, {}, false, false, 1, 0, FALSE, 0x00, 0x80},
      {"CMOS setting A bit 5 blocks", {}, {}, {}, false, false, 1, 0, FALSE, 0x20, 0x00},
      {"CMOS setting A other bits allow", {}, {}, {}, false, false, 1, 0, TRUE, 0xDF, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine layout;
    layout.feature_bytes = c.feature;
    layout.hobs = nlohmann::json::array({CmosImageHob(c.setting_a, c.setting_b)});
    StartTestMachine(layout);
    std::map<UINTN, UINT8> setup = {{101, 0}, {125, 2}};
    for (const auto& [offset, value] : c.setup) setup[offset] = value;
    if (!c.no_setup) SetSetup(setup);
    if (c.variables.is_object()) {
      for (const auto& [name, data] : c.variables.items()) {
        std::u16string wide(name.begin(), name.end());
        PutPlatform(reinterpret_cast<const CHAR16*>(wide.c_str()), kK27CmosToRomGuid, data.get<Bytes>(), 3);
      }
    }
    if (c.boot_next) SetGlobal(u"BootNext", {0x01, 0x00});
    FirstOption(ShortForm(), c.attributes);
    Bytes target = c.target == 1 ? DataFull() : EspFull();
    if (c.target == 2) target.push_back(0);
    PutPlatform(kTargetHddDevPathName, kPlatformBootVariableGuid, target, 3);
    EXPECT_EQ(HandOverCheck(), c.expected);
    TearDown();
    SetUp();
  }
}

TEST_F(HandOver, MarksTheOptionsOnTheTargetPartition) {
  TestMachine layout;
  auto hd = [](const char* signature) {
    return nlohmann::json{{"node", "hd"}, {"partition", 1},  {"start", 2048},
                          {"size", 4096}, {"format", "gpt"}, {"signature", signature}};
  };
  nlohmann::json file = {{"node", "file"}, {"path", "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"}};
  layout.manager_options = nlohmann::json::array({
      {{"device_path", {hd("6b2d4a1e-93c5-4f0e-8a7d-2c1e5b9f0a31"), file}}},
      {{"device_path", {hd("0c7e4d5a-1b2f-4a3e-9c8d-7e6f5a4b3c2d"), file}}},
      {{"device_path",
        {{{"node", "acpi"}, {"hid", "PNP0A03"}, {"uid", 0}}, {{"node", "pci"}, {"device", 23}, {"function", 0}}}}},
  });
  auto marked = [this] {
    for (const auto& device : Platform().Devices())
      if (auto* services = dynamic_cast<sim::BootManagerServicesDevice*>(device.get())) return services->Marked();
    return std::vector<bool>{};
  };
  StartTestMachine(layout);
  MarkTargetOptions();  // nothing stored
  EXPECT_EQ(marked(), (std::vector<bool>{false, false, false}));
  PutPlatform(kTargetHddDevPathName, kPlatformBootVariableGuid, EspFull(), 3);
  MarkTargetOptions();
  EXPECT_EQ(marked(), (std::vector<bool>{true, false, false}));
}

TEST_F(HandOver, WindowsToGoPublishesTheSignedStick) {
  // Signed: the certificate table has a size.
  Bytes image = ImageFile(ResourceSection());
  hand_over_test::Put32(image, 0x58 + 112 + 4 * 8 + 4, 0x10);
  StartTestMachine({});
  WriteFile("esp", "EFI/BOOT/BOOTX64.EFI", hand_over_test::AsString(image));
  WriteFile("stick", "EFI/BOOT/BOOTX64.EFI", hand_over_test::AsString(image));
  UINTN count = 0;
  ASSERT_EQ(CollectRemovableDefaultCandidates(&count), EFI_SUCCESS);
  EXPECT_EQ(count, 1u);
  ListEntry* head = &gHandOverState.Candidates;
  ASSERT_FALSE(ListIsEmpty(head));
  auto* record = ListRecord<RemovableCandidate>(head->ForwardLink, offsetof(RemovableCandidate, Link));
  EXPECT_EQ(record->Signature, 0x4F436442u);
  ASSERT_EQ(PublishWindowsToGo(count), EFI_SUCCESS);
  UINT32 attributes = 0;
  Bytes expected = Join({StickFull(), Path({File(u"\\EFI\\BOOT\\BOOTX64.EFI")})});
  expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(StickFull().size()) - 4,
                 expected.begin() + static_cast<std::ptrdiff_t>(StickFull().size()));
  expected.push_back(1);
  expected.push_back(0);
  EXPECT_EQ(PlatformVariable(kWindowsToGoName, kPlatformBootVariableGuid, &attributes), expected);
  EXPECT_EQ(attributes, 2u);
  ClearRemovableCandidates();
  EXPECT_EQ(PublishWindowsToGo(1), EFI_NOT_FOUND);
  TearDown();
  SetUp();

  // Without a certificate table the stick is no candidate.
  StartTestMachine({});
  WriteFile("stick", "EFI/BOOT/BOOTX64.EFI", Image(Version(10, 0)));
  EXPECT_EQ(CollectRemovableDefaultCandidates(&count), EFI_NOT_FOUND);
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace hand_over_test
