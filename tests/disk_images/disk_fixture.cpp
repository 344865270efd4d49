/*
 * Gives each disk test a private folder, builds a simulated machine from JSON and reads that
 * machine's media through its UEFI protocols. SetUp creates base_ and TearDown deletes it, so what
 * a test writes there lasts for that test alone. Build hands base_ to the machine parser; BlockIo
 * and ReadThroughFileSystem then pick a handle of the built platform by the text of its device
 * path.
 */
#include "tests/disk_images/disk_fixture.h"

#include <unistd.h>

#include <fstream>

#include "sim/boot_services/boot_services.h"
#include "sim/protocols/uefi_path_text.h"

namespace disk_test {

std::string Tool(const std::vector<std::string>& arguments) {
  sim::ToolResult result = sim::RunTool(arguments);
  // A failing tool is recorded without ending the test, so the caller still receives whatever
  // output there was.
  EXPECT_TRUE(result.Succeeded()) << result.Problem(arguments[0]) << "\n" << result.output;
  return result.output;
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void DiskFixture::SetUp() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  base_ = fs::path(::testing::TempDir()) / ("disk_" + std::string(test->name()) + "_" + std::to_string(getpid()));
  fs::remove_all(base_);
  fs::create_directories(base_);
}

void DiskFixture::TearDown() { fs::remove_all(base_); }

std::unique_ptr<sim::Platform> DiskFixture::Build(json devices) {
  // These two come first, so a test's own devices start at index 2, which is why expected errors
  // name /devices/2.
  json all = {{{"kind", "pci-root-bridge"}, {"name", "pci0"}},
              {{"kind", "pci-device"}, {"name", "ahci"}, {"parent", "pci0"}, {"device", 0x17}}};
  for (auto& device : devices) all.push_back(device);
  json machine = {{"devices", all}};
  return std::make_unique<sim::Platform>(sim::ParseMachine(machine.dump(), "disk-test.json", base_));
}

EFI_BLOCK_IO_PROTOCOL* DiskFixture::BlockIo(sim::Platform& platform, const std::string& path_text) {
  for (EFI_HANDLE handle : platform.Boot().FindHandles(EFI_BLOCK_IO_PROTOCOL_GUID)) {
    auto* path =
        static_cast<EFI_DEVICE_PATH_PROTOCOL*>(platform.Boot().FindProtocol(handle, EFI_DEVICE_PATH_PROTOCOL_GUID));
    // The whole text has to match: a disk's path is also the beginning of its partitions' paths.
    if (path != nullptr && sim::UefiPathText(path, {}) == path_text)
      return static_cast<EFI_BLOCK_IO_PROTOCOL*>(platform.Boot().FindProtocol(handle, EFI_BLOCK_IO_PROTOCOL_GUID));
  }
  ADD_FAILURE() << "no block I/O at " << path_text;
  return nullptr;
}

std::vector<std::uint8_t> DiskFixture::ReadBlocks(EFI_BLOCK_IO_PROTOCOL* io, EFI_LBA lba, UINTN count) {
  std::vector<std::uint8_t> bytes(count * io->Media->BlockSize);
  EXPECT_EQ(io->ReadBlocks(io, io->Media->MediaId, lba, bytes.size(), bytes.data()), EFI_SUCCESS);
  return bytes;
}

// Failures come back as text in angle brackets, so a caller's comparison shows which step went
// wrong.
std::string DiskFixture::ReadThroughFileSystem(sim::Platform& platform, const std::string& path_text,
                                               const std::u16string& name) {
  for (EFI_HANDLE handle : platform.Boot().FindHandles(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID)) {
    auto* path =
        static_cast<EFI_DEVICE_PATH_PROTOCOL*>(platform.Boot().FindProtocol(handle, EFI_DEVICE_PATH_PROTOCOL_GUID));
    if (path == nullptr || sim::UefiPathText(path, {}) != path_text) continue;
    auto* fs = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(
        platform.Boot().FindProtocol(handle, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID));
    EFI_FILE_PROTOCOL* root = nullptr;
    EFI_FILE_PROTOCOL* file = nullptr;
    if (fs->OpenVolume(fs, &root) != EFI_SUCCESS) return "<no volume>";
    EFI_STATUS status = root->Open(root, &file, name.c_str(), EFI_FILE_MODE_READ, 0);
    // The root is closed before the status is examined, so both outcomes release it.
    root->Close(root);
    if (status != EFI_SUCCESS) return "<not found>";
    std::string text(4096, '\0');
    // Read takes the buffer's size and sets it to the bytes delivered, so a longer file yields its
    // first 4096 bytes.
    UINTN size = text.size();
    file->Read(file, &size, text.data());
    file->Close(file);
    text.resize(size);
    return text;
  }
  return "<no file system at " + path_text + ">";
}

}  // namespace disk_test
