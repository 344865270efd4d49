// Images built into the host program: our deliverables (and test images) linked as
// ordinary code, started through their EFIAPI entry points. The machine description's
// "images" name them; the DXE dispatcher and `fwsim boot` start them by name.
//
//   REGISTER_HOST_IMAGE("SettingSync", SettingSyncEntryPoint, sim::ImageKind::BootServiceDriver);
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "uefi/tables.h"

namespace sim {

enum class ImageKind { Application, BootServiceDriver, RuntimeDriver };

struct HostImage {
  std::string name;
  EFI_IMAGE_ENTRY_POINT entry;
  ImageKind kind;
};

// Registers an image under `name`; re-registering a name replaces the entry (tests use
// that to run a stand-in). Returns true so it can initialise a static.
bool RegisterHostImage(std::string name, EFI_IMAGE_ENTRY_POINT entry, ImageKind kind = ImageKind::BootServiceDriver);
void UnregisterHostImage(std::string_view name);
const HostImage* FindHostImage(std::string_view name);
std::vector<std::string> HostImageNames();

// The source buffer the platform hands to LoadImage for a host image, as a dispatcher
// hands over the bytes of a firmware volume file; the platform's image provider
// recognises it and answers with the registered entry point.
std::vector<std::uint8_t> HostImageSource(std::string_view name);
// The name in such a buffer, or empty when the buffer is something else.
std::string HostImageNameFromSource(const void* source, std::size_t size);

// The PE file of image `name` in the --images folder `images_dir`: <images_dir>/<name>.efi;
// empty when there is no folder or the name is not a plain file name (a path, "." or
// ".."), so that a name never reaches outside the folder.
std::filesystem::path PeImageFile(const std::filesystem::path& images_dir, const std::string& name);

// The --images folder of the platform whose devices are being created (empty: the
// host-linked images run). A volume that places images on its files reads their bytes
// from there; the platform sets it for the time it creates its devices.
const std::filesystem::path& DeviceImagesFolder();
class DeviceImagesFolderScope {
 public:
  explicit DeviceImagesFolderScope(std::filesystem::path folder);
  ~DeviceImagesFolderScope();
  DeviceImagesFolderScope(const DeviceImagesFolderScope&) = delete;
  DeviceImagesFolderScope& operator=(const DeviceImagesFolderScope&) = delete;

 private:
  std::filesystem::path previous_;
};

#define SIM_HOST_IMAGE_CONCAT2(a, b) a##b
#define SIM_HOST_IMAGE_CONCAT(a, b) SIM_HOST_IMAGE_CONCAT2(a, b)
#define REGISTER_HOST_IMAGE(name, entry, kind)                                                     \
  [[maybe_unused]] static const bool SIM_HOST_IMAGE_CONCAT(sim_host_image_registered_, __LINE__) = \
      ::sim::RegisterHostImage(name, entry, kind)

}  // namespace sim
