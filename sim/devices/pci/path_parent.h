// Devices that others attach below: PCI root bridges and functions, USB devices (hubs).
// A child's device path is its parent's path followed by the child's own node, as the
// bus drivers of real firmware build them.
#pragma once

#include <string>

#include "sim/protocols/device_path_bytes.h"
#include "uefi/base_types.h"

namespace sim {

class Platform;

// A device with a handle of its own in the device tree (PCI functions, USB devices,
// disks), which other models (drivers naming controllers) refer to by device name.
class HandleOwner {
 public:
  virtual ~HandleOwner() = default;
  // Empty until the device is installed.
  virtual const PathBytes& DevicePath() const = 0;
  virtual EFI_HANDLE Handle() const = 0;
};

class PathParent : public HandleOwner {};

// The parent named `name`, already installed (listed earlier in the machine). Throws
// MachineError at `json_path` when there is no such device, it takes no children, or it
// comes later in the list.
PathParent& FindPathParent(Platform& platform, const std::string& name, const std::string& json_path);

// The device `name` with a handle of its own, already installed; MachineError at
// `json_path` as for FindPathParent.
HandleOwner& FindHandleOwner(Platform& platform, const std::string& name, const std::string& json_path);

// Installs `path` as the EFI_DEVICE_PATH_PROTOCOL of *handle (a new handle when null).
void InstallDevicePath(Platform& platform, EFI_HANDLE* handle, PathBytes& path);

}  // namespace sim
