// Images built into the host program: our deliverables (and test images) linked as
// ordinary code, started through their EFIAPI entry points. The machine description's
// "images" name them; the DXE dispatcher and `fwsim boot` start them by name.
//
//   REGISTER_HOST_IMAGE("SettingSync", SettingSyncEntryPoint, sim::ImageKind::BootServiceDriver);
#pragma once

#include <cstdint>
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

#define SIM_HOST_IMAGE_CONCAT2(a, b) a##b
#define SIM_HOST_IMAGE_CONCAT(a, b) SIM_HOST_IMAGE_CONCAT2(a, b)
#define REGISTER_HOST_IMAGE(name, entry, kind)                                                  \
  [[maybe_unused]] static const bool SIM_HOST_IMAGE_CONCAT(sim_host_image_registered_, __LINE__) = \
      ::sim::RegisterHostImage(name, entry, kind)

}  // namespace sim
