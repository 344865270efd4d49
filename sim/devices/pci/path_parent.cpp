#include "sim/devices/pci/path_parent.h"

#include "sim/boot_services/boot_services.h"
#include "sim/machine/machine_error.h"
#include "sim/platform/platform.h"

namespace sim {

namespace {

// The installed device `name` as a T; `not_a` says what a device of another kind lacks.
template <typename T>
T& FindInstalled(Platform& platform, const std::string& name, const std::string& json_path, const char* not_a,
                 const char* comes_before) {
  Device* device = platform.FindDevice(name);
  if (device == nullptr) throw MachineError(json_path, "no device named \"" + name + "\"");
  auto* typed = dynamic_cast<T*>(device);
  if (typed == nullptr) throw MachineError(json_path, "device \"" + name + "\" " + not_a);
  if (typed->DevicePath().empty())
    throw MachineError(json_path, "device \"" + name + "\" must come before " + comes_before);
  return *typed;
}

}  // namespace

PathParent& FindPathParent(Platform& platform, const std::string& name, const std::string& json_path) {
  return FindInstalled<PathParent>(platform, name, json_path, "takes no devices below it", "the devices below it");
}

HandleOwner& FindHandleOwner(Platform& platform, const std::string& name, const std::string& json_path) {
  return FindInstalled<HandleOwner>(platform, name, json_path, "has no handle of its own", "the devices that name it");
}

// The interface installed is the vector's own storage, so path must not be resized or destroyed
// while the protocol is in use.
void InstallDevicePath(Platform& platform, EFI_HANDLE* handle, PathBytes& path) {
  EFI_STATUS status = platform.Boot().InstallProtocol(handle, EFI_DEVICE_PATH_PROTOCOL_GUID, path.data());
  if (EFI_ERROR(status)) throw std::invalid_argument("the device path could not be installed");
}

}  // namespace sim
