// The read-only volume over a host folder: FAT-like names and listings, file and volume
// information, and nothing reachable outside the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/boot_services/boot_services.h"
#include "sim/platform/platform.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own platform with one SD card whose volume serves a host folder, and leaves
// that volume's root open in `root_`. Tests reach files through `Open` and `NextName`, starting
// from `root_`. A test must close what it opens, because `TearDown` closes just the root and then
// expects a count of zero open files.
class Volume : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Tests within one process
    // share the path, so the folder is cleared before it is built.
    base_ = fs::path(::testing::TempDir()) / ("volume_test_" + std::to_string(::getpid()));
    fs::remove_all(base_);
    folder_ = base_ / "volume";
    fs::create_directories(folder_ / "EFI" / "BOOT");
    fs::create_directories(folder_ / "Empty");
    Write(folder_ / "EFI" / "BOOT" / "BOOTX64.EFI", "0123456789");
    Write(folder_ / "readme.txt", "hi");
    Write(base_ / "secret.txt", "outside");
    // The two links differ in where they end: this one leaves `folder_`, the next stays inside.
    // The target exists, so a refusal cannot be mistaken for a dangling link.
    fs::create_symlink(base_ / "secret.txt", folder_ / "leak.txt");
    fs::create_symlink(folder_ / "readme.txt", folder_ / "alias.txt");
    nlohmann::json machine = {
        {"devices",
         {{{"kind", "pci-root-bridge"}, {"name", "pci0"}},
          {{"kind", "pci-device"}, {"name", "sd-host"}, {"parent", "pci0"}, {"device", 0x1E}, {"function", 6}},
          {{"kind", "disk"},
           {"name", "card"},
           {"controller", "sd-host"},
           {"bus", "sd"},
           {"blocks", 8192},
           {"removable", true},
           {"volume", {{"folder", folder_.string()}, {"label", "CARD"}}}}}}};
    platform_ = std::make_unique<sim::Platform>(sim::ParseMachine(machine.dump(), "volume-test.json"));
    auto handles = platform_->Boot().FindHandles(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID);
    // A fatal failure here skips the test body but still runs `TearDown`, which is why that method
    // checks `root_` for null.
    ASSERT_EQ(handles.size(), 1u);
    auto* fs = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(
        platform_->Boot().FindProtocol(handles[0], EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID));
    ASSERT_EQ(fs->OpenVolume(fs, &root_), EFI_SUCCESS);
  }
  void TearDown() override {
    // The root is closed before the count is read, so that the expected zero covers it too.
    if (root_ != nullptr) root_->Close(root_);
    EXPECT_EQ(VolumeReport()["open_files"], 0) << "a test left a file open";
    // The platform goes before the folder it serves is deleted.
    platform_.reset();
    fs::remove_all(base_);
  }

  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // caller goes on.
  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  // The path runs through the disk's name, so "card" must match the machine description in
  // `SetUp`.
  nlohmann::json VolumeReport() { return platform_->Report()["devices"]["card"]["medium"]["volume"]; }

  EFI_STATUS Open(EFI_FILE_PROTOCOL* from, const std::u16string& name, EFI_FILE_PROTOCOL** file,
                  UINT64 mode = EFI_FILE_MODE_READ) {
    return from->Open(from, file, name.c_str(), mode, 0);
  }

  // The next directory entry's name, or "" at the end.
  std::u16string NextName(EFI_FILE_PROTOCOL* directory) {
    // Large enough for the fixed part of the entry and the short names used here. The vector
    // starts zeroed, so a read that fails without writing yields an empty name.
    std::vector<std::uint8_t> buffer(512);
    UINTN size = buffer.size();
    EXPECT_EQ(directory->Read(directory, &size, buffer.data()), EFI_SUCCESS);
    // A successful read of zero bytes is how a directory reports its end.
    if (size == 0) return u"";
    return reinterpret_cast<EFI_FILE_INFO*>(buffer.data())->FileName;
  }

  fs::path base_, folder_;
  std::unique_ptr<sim::Platform> platform_;
  EFI_FILE_PROTOCOL* root_ = nullptr;
};

TEST_F(Volume, NamesMatchWithoutCaseAndRelativeToTheDirectory) {
  EFI_FILE_PROTOCOL* efi = nullptr;
  // The folder was created as "EFI"; the lower-case name must find it.
  ASSERT_EQ(Open(root_, u"\\efi", &efi), EFI_SUCCESS);
  EFI_FILE_PROTOCOL* loader = nullptr;
  ASSERT_EQ(Open(efi, u"Boot\\bootx64.efi", &loader), EFI_SUCCESS);
  char text[32] = {};
  UINTN size = sizeof text;
  ASSERT_EQ(loader->Read(loader, &size, text), EFI_SUCCESS);
  // The file holds raw bytes without a terminator, so the returned size bounds the string.
  EXPECT_EQ(std::string(text, size), "0123456789");
  EFI_FILE_PROTOCOL* again = nullptr;
  EXPECT_EQ(Open(loader, u"..\\BOOT\\BOOTX64.EFI", &again), EFI_SUCCESS);  // relative to the file's directory
  again->Close(again);
  EXPECT_EQ(Open(efi, u"\\readme.txt", &again), EFI_SUCCESS);  // absolute from anywhere
  again->Close(again);
  EXPECT_EQ(Open(efi, u"missing.efi", &again), EFI_NOT_FOUND);
  // A file cannot have children, and the status is the same as for a missing name.
  EXPECT_EQ(Open(root_, u"readme.txt\\x", &again), EFI_NOT_FOUND);
  EXPECT_EQ(Open(root_, u"EFI/BOOT/BOOTX64.EFI", &again), EFI_NOT_FOUND);  // "/" separates nothing
  loader->Close(loader);
  efi->Close(efi);
}

TEST_F(Volume, FilePositionsFollowTheFileProtocol) {
  EFI_FILE_PROTOCOL* file = nullptr;
  ASSERT_EQ(Open(root_, u"EFI\\BOOT\\BOOTX64.EFI", &file), EFI_SUCCESS);
  char text[4];
  UINTN size = 4;
  // The file has 10 bytes, so from position 8 a request for 4 succeeds with 2 and sets `size` to
  // 2.
  ASSERT_EQ(file->SetPosition(file, 8), EFI_SUCCESS);
  ASSERT_EQ(file->Read(file, &size, text), EFI_SUCCESS);
  EXPECT_EQ(std::string(text, size), "89");
  UINT64 position = 0;
  ASSERT_EQ(file->GetPosition(file, &position), EFI_SUCCESS);
  EXPECT_EQ(position, 10u);
  // `size` is both input and output; the last read left 2 in it, so it is set again before each
  // read.
  size = 4;
  ASSERT_EQ(file->Read(file, &size, text), EFI_SUCCESS);
  EXPECT_EQ(size, 0u);  // at the end: nothing more
  // The all-ones position means the end of the file, here 10, and is not stored as a number.
  ASSERT_EQ(file->SetPosition(file, ~UINT64{0}), EFI_SUCCESS);
  ASSERT_EQ(file->GetPosition(file, &position), EFI_SUCCESS);
  EXPECT_EQ(position, 10u);
  // Seeking past the end is accepted and the next read reports it. Position 10 reads zero bytes
  // with success, while 11 is an error.
  ASSERT_EQ(file->SetPosition(file, 11), EFI_SUCCESS);
  size = 4;
  EXPECT_EQ(file->Read(file, &size, text), EFI_DEVICE_ERROR);  // beyond the end
  file->Close(file);
}

TEST_F(Volume, DirectoriesListDotEntriesThenNamesInOrderAndRewind) {
  std::vector<std::u16string> names;
  // The expected order goes by character code, with capitals first: "EFI" comes before "Empty"
  // because `F` is below `m`, and both come before "alias.txt".
  for (std::u16string name = NextName(root_); !name.empty(); name = NextName(root_)) names.push_back(name);
  // The root has no dot entries; the link that leads outside is not listed.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"EFI", u"Empty", u"alias.txt", u"readme.txt"}));

  EFI_FILE_PROTOCOL* empty = nullptr;
  ASSERT_EQ(Open(root_, u"Empty", &empty), EFI_SUCCESS);
  EXPECT_EQ(NextName(empty), u".");
  EXPECT_EQ(NextName(empty), u"..");
  EXPECT_EQ(NextName(empty), u"");
  // A directory has no byte position: 1 is refused, and 0 is accepted as a rewind, even after the
  // listing has ended.
  EXPECT_EQ(empty->SetPosition(empty, 1), EFI_UNSUPPORTED);
  UINT64 position = 0;
  EXPECT_EQ(empty->GetPosition(empty, &position), EFI_UNSUPPORTED);
  ASSERT_EQ(empty->SetPosition(empty, 0), EFI_SUCCESS);
  EXPECT_EQ(NextName(empty), u".");
  empty->Close(empty);
}

TEST_F(Volume, AShortBufferGetsTheSizeNeededAndLosesNoEntry) {
  UINTN size = 8;
  std::vector<std::uint8_t> buffer(8);
  ASSERT_EQ(root_->Read(root_, &size, buffer.data()), EFI_BUFFER_TOO_SMALL);
  // The size needed includes the name's terminator: `sizeof(u"EFI")` is 8, four characters of 2
  // bytes.
  EXPECT_EQ(size, SIZE_OF_EFI_FILE_INFO + sizeof(u"EFI"));
  // The failed read must not move on, so the first entry comes again.
  EXPECT_EQ(NextName(root_), u"EFI");
}

TEST_F(Volume, FileAndVolumeInformation) {
  EFI_FILE_PROTOCOL* file = nullptr;
  ASSERT_EQ(Open(root_, u"readme.txt", &file), EFI_SUCCESS);
  std::vector<std::uint8_t> buffer(512);
  UINTN size = buffer.size();
  ASSERT_EQ(file->GetInfo(file, &EFI_FILE_INFO_ID, &size, buffer.data()), EFI_SUCCESS);
  // `info` points into `buffer`, which later calls refill; the directory check at the end reads
  // the root's data through it. The buffer must therefore not be resized in between.
  auto* info = reinterpret_cast<EFI_FILE_INFO*>(buffer.data());
  EXPECT_EQ(info->Size, size);
  EXPECT_EQ(info->FileSize, 2u);
  EXPECT_EQ(info->Attribute & EFI_FILE_DIRECTORY, 0u);
  EXPECT_EQ(std::u16string(info->FileName), u"readme.txt");

  size = buffer.size();
  // Volume information is asked for through a file's handle, not the root's.
  ASSERT_EQ(file->GetInfo(file, &EFI_FILE_SYSTEM_INFO_ID, &size, buffer.data()), EFI_SUCCESS);
  auto* volume = reinterpret_cast<EFI_FILE_SYSTEM_INFO*>(buffer.data());
  EXPECT_TRUE(volume->ReadOnly);
  // The size comes from the disk's 8192 blocks of 512 bytes, 4,194,304 in all, and not from the
  // folder's contents.
  EXPECT_EQ(volume->VolumeSize, 8192u * 512);
  EXPECT_EQ(volume->BlockSize, 512u);
  EXPECT_EQ(std::u16string(volume->VolumeLabel), u"CARD");

  // The label needs 10 bytes, four letters and the terminator, so 2 are too few and `size` comes
  // back as 10.
  size = 2;
  EXPECT_EQ(file->GetInfo(file, &EFI_FILE_SYSTEM_VOLUME_LABEL_ID, &size, buffer.data()), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof(u"CARD"));
  // This GUID names no kind of file information.
  EXPECT_EQ(file->GetInfo(file, &EFI_GLOBAL_VARIABLE, &size, buffer.data()), EFI_UNSUPPORTED);

  size = buffer.size();
  ASSERT_EQ(root_->GetInfo(root_, &EFI_FILE_INFO_ID, &size, buffer.data()), EFI_SUCCESS);
  EXPECT_NE(info->Attribute & EFI_FILE_DIRECTORY, 0u);
  file->Close(file);
}

TEST_F(Volume, NothingOutsideTheFolderCanBeReached) {
  // Climbing above the root is "not found", even when the path comes back in, as
  // "..\\volume\\readme.txt" would. A link that leads outside exists as a name, so it gets "access
  // denied" instead.
  struct Case {
    std::u16string name;
    EFI_STATUS status;
  } cases[] = {
      {u"\\..", EFI_NOT_FOUND},
      {u"EFI\\..\\..\\secret.txt", EFI_NOT_FOUND},
      {u"..\\volume\\readme.txt", EFI_NOT_FOUND},
      {u"leak.txt", EFI_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    EFI_FILE_PROTOCOL* file = nullptr;
    EXPECT_EQ(Open(root_, c.name, &file), c.status);
  }
  // The platform is new for each test, so the four refusals are exactly the cases above.
  EXPECT_EQ(VolumeReport()["refused_names"].size(), 4u);
  // A link that stays inside is an ordinary name.
  EFI_FILE_PROTOCOL* alias = nullptr;
  ASSERT_EQ(Open(root_, u"ALIAS.TXT", &alias), EFI_SUCCESS);
  alias->Close(alias);
}

TEST_F(Volume, TheVolumeIsReadOnly) {
  EFI_FILE_PROTOCOL* file = nullptr;
  EXPECT_EQ(Open(root_, u"readme.txt", &file, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Open(root_, u"new.txt", &file, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE),
            EFI_WRITE_PROTECTED);
  // Write without read is no valid mode, and that is reported ahead of the write protection.
  EXPECT_EQ(Open(root_, u"readme.txt", &file, EFI_FILE_MODE_WRITE), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Open(root_, u"readme.txt", &file), EFI_SUCCESS);
  UINTN size = 1;
  // The refusals differ by call: `Write` gives "access denied", `SetInfo` "write protected".
  EXPECT_EQ(file->Write(file, &size, "x"), EFI_ACCESS_DENIED);
  EXPECT_EQ(file->SetInfo(file, &EFI_FILE_INFO_ID, 0, nullptr), EFI_WRITE_PROTECTED);
  // The function pointer is saved first, because `file` must not be dereferenced once `Delete` has
  // closed it.
  auto close = file->Close;
  EXPECT_EQ(file->Delete(file), EFI_WARN_DELETE_FAILURE);  // and the handle is closed
  EXPECT_TRUE(fs::exists(folder_ / "readme.txt"));
  EXPECT_EQ(close(file), EFI_INVALID_PARAMETER);  // a closed handle is refused, not used
}

}  // namespace
