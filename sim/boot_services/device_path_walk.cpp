/*
 * Walks a device path node by node, recording where the first instance's nodes start and how long
 * that instance and the whole path are.
 */
#include "sim/boot_services/device_path_walk.h"

namespace sim {

std::optional<DevicePathShape> MeasureDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path) {
  if (path == nullptr) return std::nullopt;
  const auto* bytes = reinterpret_cast<const UINT8*>(path);
  DevicePathShape shape;
  bool in_first_instance = true;
  std::size_t offset = 0;
  while (offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= kMaxDevicePathBytes) {
    const UINT8* node = bytes + offset;
    std::size_t length = node[2] | (node[3] << 8);
    // A zero length would otherwise keep the loop on the same node forever.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || offset + length > kMaxDevicePathBytes) return std::nullopt;
    bool is_end = node[0] == END_DEVICE_PATH_TYPE;
    // An end-of-instance node closes only the first instance; the walk goes on to count
    // total_bytes.
    if (is_end && in_first_instance) {
      shape.instance_bytes = offset;
      in_first_instance = false;
    }
    if (in_first_instance) shape.node_offsets.push_back(offset);
    offset += length;
    if (is_end && node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      shape.total_bytes = offset;
      return shape;
    }
  }
  return std::nullopt;
}

}  // namespace sim
