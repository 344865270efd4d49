// The platform's EFI_DEVICE_PATH_UTILITIES_PROTOCOL, with the meanings the UEFI
// specification gives its members. Results are pool of the active platform. A malformed
// path (a node shorter than its header, no end node within 64 KiB) has size 0 and
// yields no copy.
#pragma once

#include "uefi/protocols/device_path_utilities.h"

namespace sim {

class BootServices;

EFI_DEVICE_PATH_UTILITIES_PROTOCOL* DevicePathUtilities();
// Installs the protocol on a new handle, as the platform core does at start.
void InstallDevicePathUtilities(BootServices& boot);

}  // namespace sim
