// Options that RegisterBootOption writes are what an operating system's tools read: the
// laptop's state folder, in the efivarfs layout, listed by efibootmgr -v.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "boot_manager/core/device_path.h"
#include "boot_manager/load_options/register_boot_option.h"
#include "tests/device_paths/firmware_fixture.h"
#include "tests/load_options/efibootmgr_listing.h"
#include "uefi/protocols/simple_file_system.h"

namespace load_options_test {

using namespace device_paths_test;
namespace {

namespace fs = std::filesystem;

using efibootmgr_testing::Efibootmgr;
using efibootmgr_testing::LineOf;

// The simulator keeps its variables in state_, and efibootmgr then reads the same folder, so the
// check covers the stored bytes and not the firmware's own view of them.
class LaptopOptions : public FirmwareTest {
 protected:
  void SetUp() override {
    if (!efibootmgr_testing::EfibootmgrInstalled()) GTEST_SKIP() << "efibootmgr is not installed";
    // The process id keeps test processes running at the same time out of each other's folders;
    // the removal clears what an earlier process with the same id may have left.
    state_ = fs::path(::testing::TempDir()) / ("laptop_options_" + std::to_string(::getpid()));
    fs::remove_all(state_);
    fs::create_directories(state_);
    sim::Machine machine = sim::LoadMachineFile(fs::path(SELVANE_SOURCE_DIR) / "examples/machines/laptop.json");
    machine.images.clear();  // only the options this test writes
    sim::PlatformOptions options;
    options.state_dir = state_;
    StartMachine(machine, options);
  }
  // The base class tears down first, while the state folder still exists. GoogleTest also calls
  // this after a skip in SetUp, when state_ is still empty.
  void TearDown() override {
    FirmwareTest::TearDown();
    fs::remove_all(state_);
  }

  // Registers the file on the volume labelled `label`.
  void RegisterOnVolume(const std::u16string& label, const CHAR16* file, const CHAR16* description) {
    for (EFI_HANDLE handle : HandlesWith(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID)) {
      // This local hides the fs namespace alias for the rest of the loop body.
      auto* fs = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(
          Platform().Boot().FindProtocol(handle, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID));
      EFI_FILE_PROTOCOL* root = nullptr;
      ASSERT_EQ(fs->OpenVolume(fs, &root), EFI_SUCCESS);
      std::vector<std::uint8_t> info(256);
      UINTN size = info.size();
      ASSERT_EQ(root->GetInfo(root, &EFI_FILE_SYSTEM_VOLUME_LABEL_ID, &size, info.data()), EFI_SUCCESS);
      // Closed before the label is compared, so volumes that are passed over do not keep an open
      // root.
      root->Close(root);
      if (std::u16string(reinterpret_cast<const char16_t*>(info.data())) != label) continue;
      EFI_DEVICE_PATH_PROTOCOL* path = BuildFileDevicePath(handle, file);
      ASSERT_NE(path, nullptr);
      // Length 2 leaves out the string's terminator; these bytes show up as the RC at the end of
      // the listed options.
      EXPECT_EQ(RegisterBootOption(path, description, "RC", 2), EFI_SUCCESS);
      FreePool(path);
      return;
    }
    // Reached only when no label matched, since a match returns from inside the loop.
    ADD_FAILURE() << "no volume labelled " << sim::Utf16ToUtf8(label);
  }

  fs::path state_;
};

// The order of the calls fixes the numbers: 0000 to 0002 are already in use, so the first three
// calls get 0003, 0004 and 0005. The fourth creates no option, which is why BootOrder ends at
// 0005.
TEST_F(LaptopOptions, EfibootmgrDecodesWhatWasRegistered) {
  RegisterOnVolume(u"SYSTEM", u"\\EFI\\BOOT\\BOOTX64.EFI", u"UEFI OS");
  RegisterOnVolume(u"SANDISK", u"\\EFI\\BOOT\\BOOTX64.EFI", u"UEFI SanDisk Ultra");
  RegisterOnVolume(u"DEBIAN", u"\\EFI\\BOOT\\BOOTX64.EFI", u"UEFI DVD");
  // The laptop's ubuntu option is a hard drive short form of this file: it is renamed.
  RegisterOnVolume(u"SYSTEM", u"\\EFI\\UBUNTU\\SHIMX64.EFI", u"Ubuntu 24.04");

  std::string listing = Efibootmgr(state_);
  // The laptop's BootOrder is stored grouped, and its priority policy appends each new option.
  EXPECT_EQ(LineOf(listing, "BootOrder"), "BootOrder: 0000,0001,2001,2002,0002,0003,0004,0005") << listing;
  EXPECT_EQ(LineOf(listing, "Boot0003"),
            "Boot0003* UEFI OS\tPciRoot(0x0)/Pci(0x1d,0x0)/Pci(0x0,0x0)/NVMe(0x1,00-25-38-8B-91-C3-A6-E1)/"
            "HD(1,GPT,6b2d4a1e-93c5-4f0e-8a7d-2c1e5b9f0a31,0x800,0x82000)/File(\\EFI\\BOOT\\BOOTX64.EFI)RC");
  EXPECT_EQ(LineOf(listing, "Boot0004"),
            "Boot0004* UEFI SanDisk Ultra\tPciRoot(0x0)/Pci(0x14,0x0)/USB(2,0)/"
            "HD(1,MBR,0x1a2b3c4d,0x800,0x3947800)/File(\\EFI\\BOOT\\BOOTX64.EFI)RC");
  EXPECT_EQ(LineOf(listing, "Boot0005"),
            "Boot0005* UEFI DVD\tPciRoot(0x0)/Pci(0x17,0x0)/Sata(1,65535,0)/CDROM(1,0x1b,0xb40)/"
            "File(\\EFI\\BOOT\\BOOTX64.EFI)RC");
  // Only the description changed. The path keeps its short form and lower-case spelling although
  // the file was registered in upper case, so the match ignores case, and no RC was added.
  EXPECT_EQ(LineOf(listing, "Boot0001"),
            "Boot0001* Ubuntu 24.04\tHD(1,GPT,6b2d4a1e-93c5-4f0e-8a7d-2c1e5b9f0a31,0x800,0x82000)/"
            "File(\\EFI\\ubuntu\\shimx64.efi)");
}

}  // namespace
}  // namespace load_options_test
