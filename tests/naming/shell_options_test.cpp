// Shell application options from firmware volumes: names per volume, the CRC32 in the
// optional data, volumes that lie about the file, the file test of the validation and
// the rebuild of an option from another volume.
#include <gtest/gtest.h>

#include "boot_manager/enumeration/firmware_volume/shell_file.h"
#include "boot_manager/enumeration/firmware_volume/shell_options.h"
#include "sim/boot_services/crc32.h"
#include "tests/naming/naming_fixture.h"

namespace naming_test {
namespace {

using namespace device_paths_test;

using namespace load_options_test;

constexpr EFI_GUID kOtherFile = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

Bytes Fv(std::uint8_t tag) {
  EFI_GUID name = {0xA0000000u + tag, 0, 0, {0, 0, 0, 0, 0, 0, 0, tag}};
  return Path({Node(HARDWARE_DEVICE_PATH, HW_MEMMAP_DP,
                    Fields().U32(11).U64(0xFF000000 + tag * 0x10000).U64(0xFF00FFFF + tag * 0x10000)),
               Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, Fields().Guid(name))});
}
Bytes FvFileNode(const EFI_GUID& file) { return Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, Fields().Guid(file)); }
// The volume's path with the file node before the end node.
Bytes FvFile(std::uint8_t tag, const EFI_GUID& file = kShellFileGuid) {
  Bytes path = Fv(tag);
  Bytes node = FvFileNode(file);
  path.insert(path.end() - 4, node.begin(), node.end());
  return path;
}
Bytes ShellData(const Bytes& contents) {
  return Fields().Ascii("RC", false).U32(sim::Crc32(contents.data(), contents.size()));
}

const Bytes kShell(5000, 0x5A);
const Bytes kOtherShell(100, 0x33);

class ShellOptions : public NamingTest {};

TEST_F(ShellOptions, EveryVolumeWithTheShellGetsANumberedOption) {
  StartNaming();
  AddVolume(Fv(1), {{kOtherFile, {1, 2}}});
  AddVolume(Fv(2), {{kShellFileGuid, kShell}});
  AddVolume(Fv(3), {{kOtherFile, {1}}, {kShellFileGuid, kOtherShell}});
  ASSERT_EQ(BuildShellOptions(), EFI_SUCCESS);
  EXPECT_EQ(BootOption(0), (Option{u"Internal UEFI Shell 2.0", FvFile(2), ShellData(kShell)}));
  EXPECT_EQ(BootOption(1), (Option{u"Internal UEFI Shell 2.0 1", FvFile(3), ShellData(kOtherShell)}));
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{1, 0}));
}

TEST_F(ShellOptions, UnreadableContentsGiveTheMarkAlone) {
  for (bool grows : {false, true}) {
    SCOPED_TRACE(grows ? "file grows between the calls" : "contents refused");
    StartNaming();
    TestVolume& volume = AddVolume(Fv(1), {{kShellFileGuid, kShell}});
    if (grows) volume.GrowBy = 1;
    else volume.RefuseContents = true;
    ASSERT_EQ(BuildShellOptions(), EFI_SUCCESS);
    EXPECT_EQ(BootOption(0), (Option{u"Internal UEFI Shell 2.0", FvFile(1), kRc}));
    TearDown();
  }
}

TEST_F(ShellOptions, AnOptionWithThePathAlreadyIsLeftAlone) {
  StartNaming();
  AddVolume(Fv(1), {{kShellFileGuid, kShell}});
  SetGlobal(u"Boot0004", OptionBytes(1, u"My Shell", FvFile(1), kRc));
  SetGlobal(u"BootOrder", U16List({4}));
  std::uint64_t writes = VariableWrites();
  ASSERT_EQ(BuildShellOptions(), EFI_SUCCESS);
  EXPECT_EQ(VariableWrites(), writes);
  EXPECT_EQ(BootOption(4), (Option{u"My Shell", FvFile(1), kRc}));
}

TEST_F(ShellOptions, NameInTheCurrentLanguageAndNoVolumes) {
  StartNaming({}, {}, {{{"name", "PlatformLang"}, {"attributes", 7}, {"data", {{"asciiz", "es-ES"}}}}});
  EXPECT_EQ(BuildShellOptions(), EFI_NOT_FOUND);
  AddVolume(Fv(1), {{kShellFileGuid, kShell}});
  ASSERT_EQ(BuildShellOptions(), EFI_SUCCESS);
  EXPECT_EQ(Descriptions(), (std::vector<std::u16string>{u"Shell UEFI interno 2.0"}));
}

TEST_F(ShellOptions, FileTestNeedsAFirmwareFileNodeTheVolumeHolds) {
  StartNaming();
  AddVolume(Fv(1), {{kShellFileGuid, kShell}, {kOtherFile, {1}}});
  Bytes shortNode = Fv(1);
  Bytes cut = Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, Bytes(8, 0));
  shortNode.insert(shortNode.end() - 4, cut.begin(), cut.end());
  Bytes filePath = Fv(1);
  Bytes file = File(u"\\Shell.efi");
  filePath.insert(filePath.end() - 4, file.begin(), file.end());
  struct Case {
    const char* name;
    Bytes path;
    bool exists;
  } cases[] = {
      {"the shell", FvFile(1), true},
      {"another file of the volume", FvFile(1, kOtherFile), true},
      {"a file the volume lacks", FvFile(1, {0x99, 0, 0, {}}), false},
      {"a volume that is not there", FvFile(2), false},
      {"the volume alone", Fv(1), false},
      {"a file path node", filePath, false},
      {"a firmware file node too short for its GUID", shortNode, false},
  };
  for (Case& c : cases) EXPECT_EQ(ShellFileExists(AsPath(c.path)), c.exists ? TRUE : FALSE) << c.name;
}

TEST_F(ShellOptions, RebuildTakesTheFirstFreeVolumeWithTheSameFile) {
  StartNaming();
  AddVolume(Fv(1), {{kShellFileGuid, kShell}});
  AddVolume(Fv(2), {{kShellFileGuid, kOtherShell}});
  AddVolume(Fv(3), {{kShellFileGuid, kShell}});
  SetGlobal(u"Boot0001", OptionBytes(1, u"Taken", FvFile(1), kRc));
  SetGlobal(u"BootOrder", U16List({1, 5}));
  UINT32 crc = sim::Crc32(kShell.data(), kShell.size());

  ASSERT_EQ(RebuildShellOption(u"Boot0005", 0x9, u"Shell", crc), EFI_SUCCESS);
  EXPECT_EQ(Global(u"Boot0005"), OptionBytes(0x9, u"Shell", FvFile(3), ShellData(kShell)));
  EXPECT_EQ(GlobalAttributes(u"Boot0005"), 7u);
  // Now every volume with that file is taken.
  EXPECT_EQ(RebuildShellOption(u"Boot0006", 1, u"Shell", crc), EFI_NOT_FOUND);
  EXPECT_EQ(RebuildShellOption(u"Boot0006", 1, u"Shell", crc + 1), EFI_NOT_FOUND);
  EXPECT_FALSE(Global(u"Boot0006"));
}

TEST_F(ShellOptions, RebuildWithoutVolumesFindsNothing) {
  StartNaming();
  EXPECT_EQ(RebuildShellOption(u"Boot0001", 1, u"Shell", 0), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace naming_test
