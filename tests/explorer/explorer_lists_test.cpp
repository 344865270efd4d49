// The explorer's lists: file systems (labels, load-file devices, USB under the Setup
// restriction), directory listings (directories first, the ".EFI" filter), the
// questions spliced into the form per state, walking up and down, and hostile volumes
// (long names, deep trees, dotted names, names that cannot be printed, entries that
// vanish between listing and opening).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/explorer/explorer_fixture.h"

namespace {

using explorer_testing::ExplorerMachine;
using explorer_testing::ExplorerTest;
using pages_testing::Narrow;
using testing::ElementsAre;
using testing::StartsWith;

class ExplorerLists : public ExplorerTest {};

bool Listed(const std::vector<std::string>& list, const std::string& prefix) {
  for (const auto& text : list)
    if (text.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST_F(ExplorerLists, FileSystemsAndLoadFileDevices) {
  Start({.stick = true, .network = true});
  Open();
  const auto list = List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_THAT(list[0], StartsWith("SYSTEM, [Acpi(PNP0A03,0)/Pci(17|0)/Sata(0,0)/HD(Part1,Sig6B2D4A1E-"));
  EXPECT_THAT(list[1], StartsWith("STICK, [Acpi(PNP0A03,0)/Pci(14|0)/Usb(2,0)"));
  EXPECT_THAT(list[2], StartsWith("Load File [Acpi(PNP0A03,0)/Pci(1F|6)/Mac(3C5282A1B2C3)"));
  // The driver's own explorer handle is a load file too, behind a vendor node: not listed.
  EXPECT_EQ(gFileSystemMenu.Count, 3u);

  FileContext* esp = EntryNamed(list[0]);
  ASSERT_NE(esp, nullptr);
  EXPECT_EQ(Narrow(esp->FileName), "\\");
  EXPECT_EQ(esp->IsRoot, 1);
  EXPECT_EQ(esp->IsDir, 1);
  EXPECT_EQ(esp->IsLoadFile, 0);
  EXPECT_NE(esp->FileHandle, nullptr);
  FileContext* lan = EntryNamed(list[2]);
  ASSERT_NE(lan, nullptr);
  EXPECT_EQ(lan->IsLoadFile, 1);
  EXPECT_EQ(lan->IsDir, 0);
  EXPECT_EQ(lan->FileHandle, nullptr);
  // Every entry is an action of the form, numbered from 0x8000.
  EXPECT_THAT(Form(), ElementsAre("action 0x8000 '" + list[0] + "'", "action 0x8001 '" + list[1] + "'",
                                  "action 0x8002 '" + list[2] + "'"));
}

// The platform's boot manager opens the explorer through the load-file handle: the
// file systems are listed before the form shows, so the first key opens a volume.
TEST_F(ExplorerLists, TheLoadFileEntryShowsTheFileSystemsFirst) {
  WriteFile("esp", "EFI/BOOT/BOOTX64.EFI");
  Start({.console = {{"keys", {"enter"}}}});
  UINTN size = 0;
  EXPECT_EQ(MaintenanceLoadFile(nullptr, nullptr, FALSE, &size, nullptr), EFI_NOT_FOUND);
  EXPECT_THAT(Form(), ElementsAre("action 0x8000 '<EFI>'"));
  EXPECT_EQ(gStringIdPools, nullptr) << "the session ended with the form";
}

TEST_F(ExplorerLists, VolumeLabels) {
  struct LabelCase {
    const char* label;
    const char* shown;
  };
  const LabelCase cases[] = {{"SYSTEM", "SYSTEM, ["}, {"", "NO VOLUME LABEL, ["}, {"A\tB", "A?B, ["}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Start({.esp_label = c.label});
    Open();
    EXPECT_THAT(List(), ElementsAre(StartsWith(c.shown)));
    EndSession();
  }
}

TEST_F(ExplorerLists, UsbVolumesFollowTheSetupRestriction) {
  for (bool restricted : {false, true}) {
    SCOPED_TRACE(restricted);
    Start({.stick = true, .usb_boot_restricted = restricted});
    Open();
    EXPECT_EQ(Listed(List(), "STICK, "), !restricted);
    EXPECT_TRUE(Listed(List(), "SYSTEM, "));
    EndSession();
  }
}

TEST_F(ExplorerLists, DirectoriesFirstThenEfiFiles) {
  for (const char* file : {"BOOTX64.EFI", "boot.efi", "x.EfiBackup", "readme.txt", "grub.cfg", "EFI", "notefi.ef"})
    WriteFile("esp", std::string("EFI/BOOT/") + file);
  MakeDirectory("esp", "EFI/BOOT/fonts");
  MakeDirectory("esp", "EFI/BOOT/Old.efi.d");
  Start();
  Open();
  EXPECT_EQ(Select(List()[0]), EFI_BROWSER_ACTION_REQUEST_NONE);
  EXPECT_EQ(Context()->ExplorerView, ViewDirectory);
  EXPECT_THAT(List(), ElementsAre("<EFI>"));  // the root lists no "." or ".."
  Select("<EFI>");
  EXPECT_THAT(List(), ElementsAre("<.>", "<..>", "<BOOT>"));
  Select("<BOOT>");
  // In the volume's own order within each pass.
  EXPECT_THAT(List(), ElementsAre("<.>", "<..>", "<Old.efi.d>", "<fonts>", "BOOTX64.EFI", "boot.efi", "x.EfiBackup"));

  FileContext* loader = EntryNamed("BOOTX64.EFI");
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(Narrow(loader->FileName), "\\EFI\\BOOT\\BOOTX64.EFI");
  EXPECT_EQ(loader->IsDir, 0);
  EXPECT_EQ(loader->IsRoot, 0);
  EXPECT_EQ(Narrow(EntryNamed("<..>")->FileName), "\\EFI\\BOOT\\..");

  // Up through "..", then down again: the paths stay short.
  Select("<..>");
  EXPECT_THAT(List(), ElementsAre("<.>", "<..>", "<BOOT>"));
  EXPECT_EQ(Narrow(EntryNamed("<BOOT>")->FileName), "\\EFI\\BOOT");
  Select("<..>");
  EXPECT_THAT(List(), ElementsAre("<EFI>"));
  Select("<EFI>");
  Select("<.>");
  EXPECT_THAT(List(), ElementsAre("<.>", "<..>", "<BOOT>"));
}

TEST_F(ExplorerLists, FilesAreActionsWhenStartedAndGotosWhenTakenForAnOption) {
  WriteFile("esp", "EFI/app.efi");
  struct StateCase {
    UINT32 state;
    const char* file_line;
  };
  const StateCase cases[] = {
      {ExplorerBootFromFile, "action 0x8002 'app.efi'"},
      {ExplorerAddBootOption, "goto 0x8002 'app.efi' -> 0x101F"},
      {ExplorerAddDriverOption, "goto 0x8002 'app.efi' -> 0x1020"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    Start();
    Open(c.state);
    Select(List()[0]);
    Select("<EFI>");
    EXPECT_THAT(Form(), ElementsAre("action 0x8000 '<.>'", "action 0x8001 '<..>'", c.file_line));
    EndSession();
  }
}

TEST_F(ExplorerLists, AFailedSelectionRebuildsTheFileSystemsAndLeaves) {
  MakeDirectory("esp", "EFI/Gone");
  Start();
  Open();
  Select(List()[0]);
  Select("<EFI>");
  // The directory vanishes between the listing and its opening.
  std::filesystem::remove_all(Volume("esp") / "EFI" / "Gone");
  EXPECT_EQ(Select("<Gone>"), EFI_BROWSER_ACTION_REQUEST_EXIT);
  EXPECT_EQ(Context()->ExplorerView, ViewFileSystems);
  EXPECT_THAT(List(), ElementsAre(StartsWith("SYSTEM, [")));
  // A key past the list's end is a failed selection too.
  EXPECT_EQ(SelectIndex(7), EFI_BROWSER_ACTION_REQUEST_EXIT);
  EXPECT_EQ(Context()->ExplorerView, ViewFileSystems);
}

TEST_F(ExplorerLists, HostileVolumes) {
  const std::string longName = std::string(251, 'L') + ".efi";  // 255 characters
  WriteFile("esp", "EFI/" + longName);
  WriteFile("esp", "EFI/..hidden.efi");
  WriteFile("esp", "EFI/a..b.efi");
  WriteFile("esp", "EFI/bad\x01name.efi");
  std::string deep = "EFI";
  constexpr int kLevels = 60;
  for (int level = 0; level < kLevels; ++level) deep += "/" + std::string(60, static_cast<char>('a' + level % 26));
  MakeDirectory("esp", deep);
  Start();
  Open();
  Select(List()[0]);
  Select("<EFI>");
  const auto list = List();
  EXPECT_THAT(list, testing::Contains(longName));
  EXPECT_THAT(list, testing::Contains("..hidden.efi"));
  EXPECT_THAT(list, testing::Contains("a..b.efi"));
  EXPECT_THAT(list, testing::Contains("bad?name.efi"));  // shown safely, opened by its own name
  EXPECT_EQ(Narrow(EntryNamed("..hidden.efi")->FileName), "\\EFI\\..hidden.efi");
  EXPECT_EQ(Narrow(EntryNamed(longName)->FileName), "\\EFI\\" + longName);

  // Sixty levels of 60-character names: every level opens and lists its parent.
  std::string path = "\\EFI";
  for (int level = 0; level < kLevels; ++level) {
    const std::string name(60, static_cast<char>('a' + level % 26));
    ASSERT_EQ(Select("<" + name + ">"), EFI_BROWSER_ACTION_REQUEST_NONE) << level;
    path += "\\" + name;
    std::vector<std::string> expected = {"<.>", "<..>"};
    if (level + 1 < kLevels) expected.push_back("<" + std::string(60, static_cast<char>('a' + (level + 1) % 26)) + ">");
    ASSERT_EQ(List(), expected) << level;
    EXPECT_EQ(Narrow(EntryNamed("<..>")->FileName), path + "\\..");
  }
}

TEST_F(ExplorerLists, SessionsGiveBackWhatTheExplorerTook) {
  WriteFile("esp", "EFI/BOOT/BOOTX64.EFI");
  Start({.stick = true, .network = true});
  Open();
  EndSession();
  const auto baseline = Platform().Boot().Memory().pool_bytes_in_use;
  for (int round = 0; round < 3; ++round) {
    Open();
    Select(List()[0]);
    Select("<EFI>");
    Select("<BOOT>");
    EndSession();
  }
  EXPECT_EQ(Platform().Boot().Memory().pool_bytes_in_use, baseline);
}

}  // namespace
