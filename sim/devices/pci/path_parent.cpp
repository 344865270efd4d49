/*
 * Finds the device that a child attaches below and publishes finished device paths on handles,
 * reporting failures as exceptions.
 */
#include "sim/devices/pci/path_parent.h"

#include "sim/boot_services/boot_services.h"
#include "sim/machine/machine_error.h"
#include "sim/platform/platform.h"

namespace sim {

PathParent& FindPathParent(Platform& platform, const std::string& name, const std::string& json_path) {
  Device* device = platform.FindDevice(name);
  if (device == nullptr) throw MachineError(json_path, "no device named \"" + name + "\"");
  // Device and PathParent are separate bases, so this cast across them finds out whether the
  // device accepts children.
  auto* parent = dynamic_cast<PathParent*>(device);
  if (parent == nullptr) throw MachineError(json_path, "device \"" + name + "\" takes no devices below it");
  if (parent->DevicePath().empty())
    throw MachineError(json_path, "device \"" + name + "\" must come before the devices below it");
  return *parent;
}

// The interface installed is the vector's own storage, so path must not be resized or destroyed
// while the protocol is in use.
void InstallDevicePath(Platform& platform, EFI_HANDLE* handle, PathBytes& path) {
  EFI_STATUS status = platform.Boot().InstallProtocol(handle, EFI_DEVICE_PATH_PROTOCOL_GUID, path.data());
  if (EFI_ERROR(status)) throw std::invalid_argument("the device path could not be installed");
}

}  // namespace sim
