// File-system discovery: which volumes get loader options, whole-volume options or lose
// them, under the settings and boot modes that change the answer.
#include <gtest/gtest.h>

#include "boot_manager/enumeration/discovery/file_system_options.h"
#include "boot_manager/enumeration/discovery/option_deletion.h"
#include "boot_manager/enumeration/discovery/signed_usb_media.h"
#include "tests/enumeration/enumeration_fixture.h"
#include "uefi/protocols/simple_file_system.h"

namespace enumeration_test {

using namespace device_paths_test;
using namespace load_options_test;
namespace {

constexpr char kDefaultLoader[] = "EFI/BOOT/BOOTX64.EFI";

// DOS and PE32+ headers of an x86-64 image; Signed gives the certificate table a size.
std::string ImageHeaders(bool signed_image, std::uint16_t machine = 0x8664) {
  std::string image(512, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  image[0x3C] = 0x40;
  image.replace(0x40, 4, std::string("PE\0\0", 4));
  image[0x44] = static_cast<char>(machine & 0xFF);
  image[0x45] = static_cast<char>(machine >> 8);
  image[0x54] = static_cast<char>(240);  // SizeOfOptionalHeader
  image[0x58] = 0x0B;                    // Magic 0x20B
  image[0x59] = 0x02;
  image[0x58 + 108] = 16;                                  // NumberOfRvaAndSizes
  if (signed_image) image[0x58 + 112 + 4 * 8 + 4] = 0x10;  // security directory size
  return image;
}

class Discovery : public EnumerationTest {
 protected:
  std::vector<std::u16string> Descriptions() {
    std::vector<std::u16string> out;
    for (UINT16 number : BootOrder()) {
      auto option = Option(number);
      if (!option) continue;
      std::u16string text;
      for (std::size_t at = 6; at + 1 < option->size() && ((*option)[at] | (*option)[at + 1]); at += 2)
        text.push_back((*option)[at] | ((*option)[at + 1] << 8));
      out.push_back(text);
    }
    return out;
  }
  Bytes OptionPath(UINT16 number) {
    Bytes option = *Option(number);
    std::size_t at = 6;
    while (option[at] | option[at + 1]) at += 2;
    at += 2;
    std::size_t length = option[4] | (option[5] << 8);
    return Bytes(option.begin() + at, option.begin() + at + length);
  }
  EFI_HANDLE VolumeOf(const Bytes& full) {
    for (EFI_HANDLE handle : HandlesWith(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID)) {
      Bytes path = sim::CopyPath(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(
          Platform().Boot().FindProtocol(handle, EFI_DEVICE_PATH_PROTOCOL_GUID)));
      if (path == full) return handle;
    }
    return nullptr;
  }
};

TEST_F(Discovery, LoaderOnlyWhereItsFileExistsInShortForm) {
  TestMachine layout;
  layout.stick = false;
  layout.pcds = {LoaderPcd(2, R"(\\EFI\\a\\$cpu$\\l.efi|\\EFI\\b\\l.efi\tLoader)")};
  StartTestMachine(layout);
  WriteFile("esp", "EFI/b/l.efi");
  ASSERT_EQ(EnumerateFileSystemOptions(false, true), EFI_SUCCESS);
  ASSERT_EQ(Descriptions(), std::vector<std::u16string>{u"Loader"});
  EXPECT_EQ(OptionPath(BootOrder()[0]), Path({EspPartition(), File(u"\\EFI\\b\\l.efi")}));
  // A second pass changes nothing.
  std::uint64_t writes = Platform().Stats().flash_programs;
  EnumerateFileSystemOptions(false, true);
  EXPECT_EQ(Platform().Stats().flash_programs, writes);
}

// An operating system's own option for a listed loader, in full form, stands for it: a
// firmware twin beside it would be merged away by the next validation and made again by
// the next discovery, on every boot. One for another file leaves the loader its option.
TEST_F(Discovery, AnOperatingSystemOptionForTheLoaderStandsForIt) {
  struct Case {
    const char* name;
    std::u16string os_file;
    std::vector<UINT16> order;
  } cases[] = {{"same loader, other case", u"\\EFI\\OS\\BOOT.EFI", {7}},
               {"another file", u"\\EFI\\os\\other.efi", {0, 7}}};
  for (const Case& c : cases) {
    TestMachine layout;
    layout.stick = false;
    layout.pcds = {LoaderPcd(2, R"(\\EFI\\os\\boot.efi\tOS)")};
    StartTestMachine(layout);
    WriteFile("esp", "EFI/os/boot.efi");
    Bytes full = EspFull();
    full.resize(full.size() - 4);  // without the end node
    Bytes osPath = full;
    Bytes file = Path({File(c.os_file)});
    osPath.insert(osPath.end(), file.begin(), file.end());
    SetGlobal(u"Boot0007", OptionBytes(1, u"OS", osPath));
    SetGlobal(u"BootOrder", U16List({7}));
    std::uint64_t programs = Platform().Stats().flash_programs;
    ASSERT_EQ(EnumerateFileSystemOptions(false, true), EFI_SUCCESS) << c.name;
    EXPECT_EQ(BootOrder(), c.order) << c.name;
    if (c.order.size() == 1) {
      EXPECT_EQ(Platform().Stats().flash_programs, programs) << c.name;
    }
    TearDown();
    SetUp();
  }
}

TEST_F(Discovery, SecondPassEntryWithAFirstPassDescriptionGivesNoOption) {
  TestMachine layout;
  layout.stick = false;
  layout.pcds = {LoaderPcd(2, R"(\\EFI\\one.efi\tOS)"), LoaderPcd(3, R"(\\EFI\\two.efi\tOS\tREMOVABLE)"),
                 LoaderPcd(4, R"(\\EFI\\three.efi\tOther\tREMOVABLE)")};
  StartTestMachine(layout);
  WriteFile("esp", "EFI/one.efi");
  WriteFile("esp", "EFI/two.efi");
  WriteFile("esp", "EFI/three.efi");
  EnumerateFileSystemOptions(false, true);
  auto names = Descriptions();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"OS", u"Other"}));
}

TEST_F(Discovery, InternalDiskWithAListedLoaderLosesItsWholeVolumeOption) {
  TestMachine layout;
  layout.stick = false;
  layout.pcds = {LoaderPcd(1, R"(\\EFI\\Microsoft\\Boot\\bootmgfw.efi\tWindows Boot Manager)")};
  Bytes whole = EspFull();
  layout.variables = {{{"name", "Boot0005"},
                       {"attributes", {"NV", "BS", "RT"}},
                       {"data",
                        {{"load_option",
                          {{"attributes", 1},
                           {"description", "EFI Hard Drive"},
                           {"device_path",
                            {{{"node", "acpi"}, {"hid", "PNP0A03"}, {"uid", 0}},
                             {{"node", "pci"}, {"device", 23}, {"function", 0}},
                             {{"node", "sata"}, {"port", 0}},
                             {{"node", "hd"},
                              {"partition", 1},
                              {"start", 2048},
                              {"size", 4096},
                              {"format", "gpt"},
                              {"signature", "6b2d4a1e-93c5-4f0e-8a7d-2c1e5b9f0a31"}}}},
                           {"optional_data", {{"ascii", "RC"}}}}}}}},
                      {{"name", "BootOrder"}, {"attributes", {"NV", "BS", "RT"}}, {"data", {{"u16", {5}}}}}};
  StartTestMachine(layout);
  ASSERT_EQ(OptionPath(5), whole);
  WriteFile("esp", "EFI/Microsoft/Boot/bootmgfw.efi");
  WriteFile("esp", kDefaultLoader);
  EnumerateFileSystemOptions(false, true);
  EXPECT_FALSE(Option(5));
  EXPECT_EQ(Descriptions(), std::vector<std::u16string>{u"Windows Boot Manager"});
}

TEST_F(Discovery, WholeVolumeOptionComesAndGoesWithTheDefaultLoader) {
  TestMachine layout;
  StartTestMachine(layout);
  WriteFile("stick", kDefaultLoader);
  EnumerateFileSystemOptions(false, true);
  ASSERT_EQ(BootOrder().size(), 1u);
  RemoveFile("stick", kDefaultLoader);
  EnumerateFileSystemOptions(false, true);
  EXPECT_TRUE(BootOrder().empty());
}

TEST_F(Discovery, UsbVolumesLeftAloneWithoutIncludeUsb) {
  TestMachine layout;
  StartTestMachine(layout);
  WriteFile("stick", kDefaultLoader);
  EnumerateFileSystemOptions(false, true);
  ASSERT_EQ(BootOrder().size(), 1u);
  RemoveFile("stick", kDefaultLoader);
  EnumerateFileSystemOptions(false, false);
  EXPECT_EQ(BootOrder().size(), 1u);  // validation, not discovery, removes it
}

TEST_F(Discovery, CdRomVolumeOnlyWhenSetupAllowsIt) {
  for (UINT8 cd_byte : {0, 1}) {
    TestMachine layout;
    layout.stick = false;
    layout.cdrom = true;
    StartTestMachine(layout);
    SetSetup({{235, cd_byte}});
    WriteFile("cd", kDefaultLoader);
    EnumerateFileSystemOptions(false, true);
    EXPECT_EQ(BootOrder().size(), cd_byte == 1 ? 1u : 0u) << int(cd_byte);
    TearDown();
    SetUp();
  }
}

TEST_F(Discovery, ToolsVolumeInBootModeNineOnlyOnRemovableMedia) {
  struct Case {
    int boot_mode;
    std::string esp_label, stick_label;
    std::size_t options;
  } cases[] = {
      {9, "QV_TOOLS", "DATA", 2},  // internal tools volume: no option; stick: one
      {9, "SYSTEM", "QV_TOOLS1", 3},
      {0, "QV_TOOLS", "QV_TOOLS", 3},
  };
  for (const Case& c : cases) {
    TestMachine layout;
    layout.boot_mode = c.boot_mode;
    layout.esp_label = c.esp_label;
    layout.stick_label = c.stick_label;
    StartTestMachine(layout);
    WriteFile("esp", kDefaultLoader);
    WriteFile("stick", kDefaultLoader);
    WriteFile("data", kDefaultLoader);
    EnumerateFileSystemOptions(false, true);
    EXPECT_EQ(BootOrder().size(), c.options) << c.boot_mode << " " << c.esp_label << " " << c.stick_label;
    TearDown();
    SetUp();
  }
}

TEST_F(Discovery, SignedDefaultLoaderOnAUsbStick) {
  struct Case {
    const char* name;
    std::string content;
    bool on_stick;
    bool expected;
  } cases[] = {
      {"signed on stick", ImageHeaders(true), true, true},
      {"unsigned on stick", ImageHeaders(false), true, false},
      {"signed, other machine", ImageHeaders(true, 0x14C), true, false},
      {"signed on internal disk", ImageHeaders(true), false, false},
      {"not an image", "hello", true, false},
      {"truncated headers", ImageHeaders(true).substr(0, 0x50), true, false},
  };
  for (const Case& c : cases) {
    StartTestMachine({});
    WriteFile(c.on_stick ? "stick" : "esp", kDefaultLoader, c.content);
    EFI_HANDLE volume = VolumeOf(c.on_stick ? StickFull() : EspFull());
    ASSERT_NE(volume, nullptr) << c.name;
    EXPECT_EQ(IsSignedUsbDefaultMedia(volume), c.expected) << c.name;
    TearDown();
    SetUp();
  }
}

TEST_F(Discovery, DeletingByHandleStopsAtAMissingOptionWithoutWriting) {
  StartTestMachine({});
  WriteFile("stick", kDefaultLoader);
  EnumerateFileSystemOptions(false, true);
  ASSERT_EQ(BootOrder().size(), 1u);
  UINT16 stick = BootOrder()[0];
  SetGlobal(u"BootOrder", U16List({0x0042, stick}));
  EXPECT_EQ(DeleteOptionForHandle(VolumeOf(StickFull())), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0x0042, stick}));
  Bytes stickPath = StickFull();
  EXPECT_EQ(DeleteOptionsForPath(AsPath(stickPath)), EFI_SUCCESS);
  EXPECT_TRUE(BootOrder().empty());
  EXPECT_FALSE(Option(stick));
}

}  // namespace
}  // namespace enumeration_test
