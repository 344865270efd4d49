// Opening files by device path and reading image headers, on volumes over host folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "boot_manager/load_options/file_by_device_path.h"
#include "boot_manager/load_options/image_headers.h"
#include "sim/boot_services/boot_services.h"
#include "tests/device_paths/firmware_fixture.h"

namespace load_options_test {

using namespace device_paths_test;
namespace {

namespace fs = std::filesystem;

// The signature and the path below repeat the disk that SetUp describes: PCI device 0x17,
// partition 1, start 2048, size 8192. A change on one side alone leaves the paths naming no
// volume.
const Bytes kSignature = GptSignature(0xC3);
const Bytes kVolumePath = Join({PciRoot(0), Pci(0x17, 0), Sata(0, 0xFFFF, 0), HardDrive(1, 2048, 8192, kSignature)});

void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A DOS header pointing at PE headers at offset 0x80 with the given optional header magic.
Bytes Image(std::uint16_t magic, std::size_t size = 0x200, std::uint32_t pe_offset = 0x80) {
  // The size must be at least 0x40, because the offset field at 0x3C is written without a check.
  Bytes image(size, 0);
  image[0] = 'M';
  image[1] = 'Z';
  // Stores the offset in little-endian order: 0x80 becomes 80 00 00 00.
  for (int i = 0; i < 4; ++i) image[0x3C + i] = static_cast<std::uint8_t>(pe_offset >> (8 * i));
  // The 26 bytes are the 4-byte signature, the 20-byte file header and the 2-byte magic. An offset
  // of 0x4000 in a 0x100-byte file fails this test, so nothing is written past the buffer.
  if (pe_offset + 26 <= size) {
    image[pe_offset] = 'P';
    image[pe_offset + 1] = 'E';
    image[pe_offset + 24] = static_cast<std::uint8_t>(magic);
    image[pe_offset + 25] = static_cast<std::uint8_t>(magic >> 8);
  }
  return image;
}

class OptionFiles : public FirmwareTest {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) / ("option_files_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    WriteFile(folder_ / "EFI" / "BOOT" / "BOOTX64.EFI", Image(0x20B));
    WriteFile(folder_ / "pe32.efi", Image(0x10B));
    WriteFile(folder_ / "rom.bin", Image(0x107));
    WriteFile(folder_ / "text.txt", {'h', 'e', 'l', 'l', 'o'});
    WriteFile(folder_ / "short.efi", Image(0x20B, 0x100));        // PE headers cut short
    WriteFile(folder_ / "far.efi", Image(0x20B, 0x100, 0x4000));  // header offset past the end
    Start(nlohmann::json::array({
              {{"kind", "pci-root-bridge"}, {"name", "pci0"}},
              {{"kind", "pci-device"}, {"name", "ahci"}, {"parent", "pci0"}, {"device", 0x17}},
              {{"kind", "disk"},
               {"name", "ssd"},
               {"controller", "ahci"},
               {"bus", "sata"},
               {"blocks", 100000},
               {"partitions",
                {{{"number", 1},
                  {"start", 2048},
                  {"size", 8192},
                  {"signature", "c3c3c3c3-c3c3-c3c3-c3c3-c3c3c3c3c3c3"},
                  {"volume", {{"folder", folder_.string()}, {"label", "ESP"}}}}}}},
          }),
          nlohmann::json::array(), folder_);
  }
  void TearDown() override {
    FirmwareTest::TearDown();
    fs::remove_all(folder_);
  }

  // Counts the handles still open on the volume, which is how the tests notice a leak. If the
  // report lacks one of these keys, the lookup yields null and get throws, so a changed report
  // layout fails the test instead of reading as zero.
  std::size_t OpenFiles() {
    nlohmann::json report = Platform().Report();
    return report["devices"]["ssd"]["children"]["partition 1"]["volume"]["open_files"].get<std::size_t>();
  }
  // front() needs at least one volume. The single partition set up above provides it.
  EFI_HANDLE VolumeHandle() { return HandlesWith(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID).front(); }

  fs::path folder_;
};

// Reads at most 64 bytes from the current position; Read replaces size with the count delivered. A
// longer file, such as the 0x200-byte images, comes back as its first 64 bytes.
std::string ReadAll(EFI_FILE_PROTOCOL* file) {
  std::string text(64, '\0');
  UINTN size = text.size();
  EXPECT_EQ(file->Read(file, &size, text.data()), EFI_SUCCESS);
  text.resize(size);
  return text;
}

TEST_F(OptionFiles, OpensTheFileThePathNames) {
  // A name as short as loader paths are, and one longer than the copy kept on the stack.
  const std::string longName(150, 'n');
  WriteFile(folder_ / longName, {'l', 'o', 'n', 'g'});
  const std::pair<std::u16string, std::string> cases[] = {
      {u"\\TEXT.TXT", "hello"}, {u"\\" + std::u16string(longName.begin(), longName.end()), "long"}};
  for (const auto& [name, contents] : cases) {
    Bytes path = Join({kVolumePath, File(name), End()});
    EFI_FILE_PROTOCOL* file = nullptr;
    ASSERT_EQ(OpenFileByDevicePath(AsPath(path), &file), EFI_SUCCESS);
    EXPECT_EQ(ReadAll(file), contents);
    EXPECT_EQ(OpenFiles(), 1u);
    file->Close(file);
    EXPECT_EQ(OpenFiles(), 0u);
  }
}

TEST_F(OptionFiles, FollowsOneFileNodePerDirectory) {
  // The first node starts at the root with a backslash, and the next two are relative to the
  // directory opened before them. The directories on the way have to be closed as well, since the
  // count must return to 0 after one Close.
  Bytes path = Join({kVolumePath, File(u"\\EFI"), File(u"BOOT"), File(u"bootx64.efi"), End()});
  EFI_FILE_PROTOCOL* file = nullptr;
  ASSERT_EQ(OpenFileByDevicePath(AsPath(path), &file), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(file).substr(0, 2), "MZ");
  file->Close(file);
  EXPECT_EQ(OpenFiles(), 0u);
}

TEST_F(OptionFiles, ThePathOfTheVolumeItselfOpensTheRoot) {
  Bytes path = Join({kVolumePath, End()});
  EFI_FILE_PROTOCOL* root = nullptr;
  ASSERT_EQ(OpenFileByDevicePath(AsPath(path), &root), EFI_SUCCESS);
  EFI_FILE_PROTOCOL* text = nullptr;
  // Opening a file by a relative name proves that the handle is the root directory.
  EXPECT_EQ(root->Open(root, &text, u"text.txt", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  text->Close(text);
  root->Close(root);
}

// The first two cases fail after \EFI has been opened, so an early return that skips closing would
// show up in the count. In the last one no volume matches the path, as the platform has no PCI
// device 0x14.
TEST_F(OptionFiles, FailuresCloseEveryHandleOpened) {
  struct Case {
    Bytes path;
    EFI_STATUS status;
  } cases[] = {
      {Join({kVolumePath, File(u"\\EFI"), Pci(1, 0), End()}), EFI_UNSUPPORTED},
      {Join({kVolumePath, File(u"\\EFI"), File(u"missing.efi"), End()}), EFI_NOT_FOUND},
      {Join({kVolumePath, File(u"\\.."), End()}), EFI_NOT_FOUND},  // nothing above the volume's root
      {Path({PciRoot(0), Pci(0x14, 0), File(u"\\x")}), EFI_NOT_FOUND},
  };
  for (Case& c : cases) {
    EFI_FILE_PROTOCOL* file = nullptr;
    EXPECT_EQ(OpenFileByDevicePath(AsPath(c.path), &file), c.status);
    EXPECT_EQ(OpenFiles(), 0u);
  }
}

struct HeaderCase {
  const char16_t* file;
  EFI_STATUS status;
};

TEST_F(OptionFiles, ImageHeadersAreCheckedBeforeUse) {
  HeaderCase cases[] = {
      {u"\\EFI\\BOOT\\BOOTX64.EFI", EFI_SUCCESS},
      {u"pe32.efi", EFI_SUCCESS},
      {u"rom.bin", EFI_LOAD_ERROR},
      {u"text.txt", EFI_LOAD_ERROR},
      {u"short.efi", EFI_LOAD_ERROR},
      {u"far.efi", EFI_LOAD_ERROR},
      {u"missing.efi", EFI_NOT_FOUND},
  };
  for (const HeaderCase& c : cases) {
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS64 pe{};
    EXPECT_EQ(ReadImageHeaders(VolumeHandle(), c.file, &dos, &pe), c.status) << sim::Utf16ToUtf8(c.file);
    EXPECT_EQ(OpenFiles(), 0u);
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(dos.e_lfanew, 0x80u);
      EXPECT_EQ(pe.Signature, IMAGE_NT_SIGNATURE);
    }
  }
}

}  // namespace
}  // namespace load_options_test
