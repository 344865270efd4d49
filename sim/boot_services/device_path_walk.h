// Bounded walks over device paths handed to the boot services. A device path carries
// no length of its own, so every walk stops at a node shorter than its header or after
// kMaxDevicePathBytes; such a path is treated as malformed.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "uefi/device_path.h"

namespace sim {

inline constexpr std::size_t kMaxDevicePathBytes = 64 * 1024;

struct DevicePathShape {
  std::vector<std::size_t> node_offsets;  // of the nodes before the first end node
  std::size_t instance_bytes = 0;         // bytes before the first end node
  std::size_t total_bytes = 0;            // through the end-of-entire-path node
};

std::optional<DevicePathShape> MeasureDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path);

}  // namespace sim
