// Files a volume's "images" place on it: read, listed and found like the folder's own,
// holding the --images folder's PE file or the host-linked image's source, and every bad
// placement refused at its JSON pointer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/boot_services/boot_services.h"
#include "sim/machine/machine_error.h"
#include "sim/platform/host_images.h"
#include "sim/platform/platform.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

EFI_STATUS EFIAPI PlacedTestEntry(EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_SUCCESS; }
REGISTER_HOST_IMAGE("PlacedTestApp", PlacedTestEntry, sim::ImageKind::Application);

constexpr char kPeBytes[] = "MZ stands for the PE file of the --images folder";

class PlacedImages : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::path(::testing::TempDir()) / ("placed_images_test_" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "volume" / "EFI" / "BOOT");
    fs::create_directories(base_ / "efi");
    std::ofstream(base_ / "volume" / "EFI" / "BOOT" / "BOOTX64.EFI") << "host loader";
    std::ofstream(base_ / "volume" / "readme.txt") << "hi";
    std::ofstream(base_ / "efi" / "PlacedTestApp.efi") << kPeBytes;
    std::ofstream(base_ / "efi" / "Empty.efi");
  }
  void TearDown() override {
    if (root_ != nullptr) root_->Close(root_);
    platform_.reset();
    fs::remove_all(base_);
  }

  json Machine(const json& images) const {
    return {{"devices",
             {{{"kind", "pci-root-bridge"}, {"name", "pci0"}},
              {{"kind", "pci-device"}, {"name", "sd-host"}, {"parent", "pci0"}, {"device", 0x1E}, {"function", 6}},
              {{"kind", "disk"},
               {"name", "card"},
               {"controller", "sd-host"},
               {"bus", "sd"},
               {"blocks", 8192},
               {"volume", {{"folder", (base_ / "volume").string()}, {"label", "CARD"}, {"images", images}}}}}}};
  }

  // Builds the machine (with the --images folder when `pe`) and opens the volume.
  void Start(const json& images, bool pe) {
    sim::PlatformOptions options;
    if (pe) options.images_dir = base_ / "efi";
    platform_ = std::make_unique<sim::Platform>(sim::ParseMachine(Machine(images).dump(), "placed-test.json"), options);
    auto handles = platform_->Boot().FindHandles(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID);
    ASSERT_EQ(handles.size(), 1u);
    auto* fs = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(
        platform_->Boot().FindProtocol(handles[0], EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID));
    ASSERT_EQ(fs->OpenVolume(fs, &root_), EFI_SUCCESS);
  }

  // The whole file at `name`, or nullopt when it does not open.
  std::optional<std::string> ReadAll(const std::u16string& name) {
    EFI_FILE_PROTOCOL* file = nullptr;
    if (root_->Open(root_, &file, name.c_str(), EFI_FILE_MODE_READ, 0) != EFI_SUCCESS) return std::nullopt;
    std::string bytes(4096, '\0');
    UINTN size = bytes.size();
    EXPECT_EQ(file->Read(file, &size, bytes.data()), EFI_SUCCESS);
    file->Close(file);
    bytes.resize(size);
    return bytes;
  }

  // The names a directory lists, in order.
  std::vector<std::u16string> Listing(const std::u16string& name) {
    EFI_FILE_PROTOCOL* directory = nullptr;
    EXPECT_EQ(root_->Open(root_, &directory, name.c_str(), EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    std::vector<std::u16string> names;
    if (directory == nullptr) return names;
    for (;;) {
      std::vector<std::uint8_t> buffer(512);
      UINTN size = buffer.size();
      EXPECT_EQ(directory->Read(directory, &size, buffer.data()), EFI_SUCCESS);
      if (size == 0) break;
      names.push_back(reinterpret_cast<EFI_FILE_INFO*>(buffer.data())->FileName);
    }
    directory->Close(directory);
    return names;
  }

  fs::path base_;
  std::unique_ptr<sim::Platform> platform_;
  EFI_FILE_PROTOCOL* root_ = nullptr;
};

TEST_F(PlacedImages, HostLinkedImageSourceInANewFolderBesideTheHostFolders) {
  Start({{"efi/Tools/app.efi", "PlacedTestApp"}}, false);
  const std::vector<std::uint8_t> source = sim::HostImageSource("PlacedTestApp");
  EXPECT_EQ(ReadAll(u"\\EFI\\TOOLS\\APP.EFI"), std::string(source.begin(), source.end()));
  // The folder the host has keeps its spelling; the new one appears in it.
  EXPECT_EQ(Listing(u"\\efi"), (std::vector<std::u16string>{u".", u"..", u"BOOT", u"Tools"}));
  EXPECT_EQ(Listing(u"\\EFI\\Tools"), (std::vector<std::u16string>{u".", u"..", u"app.efi"}));
  EXPECT_EQ(Listing(u"\\"), (std::vector<std::u16string>{u"EFI", u"readme.txt"}));
  EXPECT_EQ(ReadAll(u"\\EFI\\BOOT\\BOOTX64.EFI"), "host loader");
  EXPECT_EQ(ReadAll(u"\\EFI\\Tools\\..\\..\\readme.txt"), "hi");
  EXPECT_EQ(platform_->Report()["devices"]["card"]["medium"]["volume"]["placed_files"],
            json::array({"EFI/Tools/app.efi"}));
}

TEST_F(PlacedImages, PeFileOfTheImagesFolderStandsInForAHostFile) {
  Start({{"EFI/BOOT/bootx64.efi", "PlacedTestApp"}}, true);
  EXPECT_EQ(ReadAll(u"\\EFI\\BOOT\\BOOTX64.EFI"), kPeBytes);
  EXPECT_EQ(Listing(u"\\EFI\\BOOT"), (std::vector<std::u16string>{u".", u"..", u"BOOTX64.EFI"}));
  // Information, and the volume stays read-only.
  EFI_FILE_PROTOCOL* file = nullptr;
  ASSERT_EQ(root_->Open(root_, &file, u"\\EFI\\BOOT\\BOOTX64.EFI", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  std::vector<std::uint8_t> buffer(512);
  UINTN size = buffer.size();
  ASSERT_EQ(file->GetInfo(file, &EFI_FILE_INFO_ID, &size, buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(reinterpret_cast<EFI_FILE_INFO*>(buffer.data())->FileSize, sizeof kPeBytes - 1);
  EXPECT_EQ(file->SetPosition(file, ~UINT64{0}), EFI_SUCCESS);
  UINT64 position = 0;
  EXPECT_EQ(file->GetPosition(file, &position), EFI_SUCCESS);
  EXPECT_EQ(position, sizeof kPeBytes - 1);
  file->Close(file);
  EFI_FILE_PROTOCOL* written = nullptr;
  EXPECT_EQ(root_->Open(root_, &written, u"\\EFI\\BOOT\\BOOTX64.EFI", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0),
            EFI_WRITE_PROTECTED);
}

struct PlacementError {
  const char* name;
  json images;
  bool pe;  // with the --images folder
  std::string where;
};

class BadPlacement : public PlacedImages, public ::testing::WithParamInterface<PlacementError> {};

TEST_P(BadPlacement, IsRefusedAtItsMember) {
  const PlacementError& c = GetParam();
  const std::string images = "/devices/2/volume/images";
  try {
    Start(c.images, c.pe);
    ADD_FAILURE() << "accepted";
  } catch (const sim::MachineError& error) {
    EXPECT_EQ(error.JsonPath(), images + c.where) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Members, BadPlacement,
    ::testing::Values(
        PlacementError{"UpOutOfTheVolume", {{"../app.efi", "PlacedTestApp"}}, false, "/..~1app.efi"},
        PlacementError{"EmptyName", {{"EFI//app.efi", "PlacedTestApp"}}, false, "/EFI~1~1app.efi"},
        PlacementError{"Backslash", {{"EFI\\app.efi", "PlacedTestApp"}}, false, "/EFI\\app.efi"},
        PlacementError{"OnAFolder", {{"efi/boot", "PlacedTestApp"}}, false, "/efi~1boot"},
        PlacementError{"ThroughAFile", {{"readme.txt/app.efi", "PlacedTestApp"}}, false, "/readme.txt~1app.efi"},
        PlacementError{"TwiceInOnePlace",
                       {{"Tools/a.efi", "PlacedTestApp"}, {"TOOLS/A.EFI", "PlacedTestApp"}},
                       false,
                       "/Tools~1a.efi"},
        PlacementError{
            "FileAndFolder", {{"Tools", "PlacedTestApp"}, {"Tools/a.efi", "PlacedTestApp"}}, false, "/Tools~1a.efi"},
        PlacementError{"UnknownHostImage", {{"a.efi", "NoSuchImage"}}, false, "/a.efi"},
        PlacementError{"NotAnImageName", {{"a.efi", "../efi/PlacedTestApp"}}, true, "/a.efi"},
        PlacementError{"MissingFromTheImagesFolder", {{"a.efi", "NoSuchImage"}}, true, "/a.efi"},
        PlacementError{"EmptyInTheImagesFolder", {{"a.efi", "Empty"}}, true, "/a.efi"},
        PlacementError{"NotAString", {{"a.efi", 7}}, false, "/a.efi"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
