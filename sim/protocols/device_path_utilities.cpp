/*
 * Implements the device path utilities protocol on top of the byte-vector helpers. Paths are
 * copied into a vector, joined or cut there, and returned in new firmware pool, so the caller's
 * own path bytes are not changed. Input paths are measured by PathSize or CopyPath before their
 * nodes are used, and a malformed one gives a null pointer, a zero size or FALSE. The functions
 * share one static table and keep no state between calls.
 */
#include "sim/protocols/device_path_utilities.h"

#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/protocols/device_path_bytes.h"
#include "sim/protocols/firmware_pool.h"

namespace sim {
namespace {

// The vector ends with the calling function, so the result needs a pool copy, which by the UEFI
// convention the caller frees.
EFI_DEVICE_PATH_PROTOCOL* ToPool(const PathBytes& bytes) {
  return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(AllocateFirmwarePool(bytes.size(), bytes.data()));
}

// The bytes of a path without its final end-of-entire-path node.
PathBytes WithoutEnd(const EFI_DEVICE_PATH_PROTOCOL* path) {
  PathBytes bytes = CopyPath(path);
  // A path of nothing but an end node also comes out empty, just like a malformed one. A caller
  // that must tell them apart has to ask PathSize.
  if (!bytes.empty()) bytes.resize(bytes.size() - sizeof(EFI_DEVICE_PATH_PROTOCOL));
  return bytes;
}

UINTN EFIAPI GetDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) { return PathSize(DevicePath).value_or(0); }

EFI_DEVICE_PATH_PROTOCOL* EFIAPI DuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  PathBytes bytes = CopyPath(DevicePath);
  return bytes.empty() ? nullptr : ToPool(bytes);
}

EFI_DEVICE_PATH_PROTOCOL* EFIAPI AppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL* Src1,
                                                  const EFI_DEVICE_PATH_PROTOCOL* Src2) {
  if (Src1 == nullptr && Src2 == nullptr) return ToPool(EndNode());
  if (Src1 == nullptr) return DuplicateDevicePath(Src2);
  if (Src2 == nullptr) return DuplicateDevicePath(Src1);
  PathBytes first = CopyPath(Src1);
  PathBytes second = CopyPath(Src2);
  if (first.empty() || second.empty()) return nullptr;
  // Only the second path's end node may remain, or a reader would stop after the first. Paths of
  // 20 and 12 bytes give 16 + 12 = 28.
  first.resize(first.size() - sizeof(EFI_DEVICE_PATH_PROTOCOL));
  first.insert(first.end(), second.begin(), second.end());
  return ToPool(first);
}

EFI_DEVICE_PATH_PROTOCOL* EFIAPI AppendDeviceNode(const EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                                                  const EFI_DEVICE_PATH_PROTOCOL* DeviceNode) {
  // Without a node the path is just duplicated; without either, the result is a lone end node.
  if (DeviceNode == nullptr) return DevicePath != nullptr ? DuplicateDevicePath(DevicePath) : ToPool(EndNode());
  std::uint16_t length = NodeLength(DeviceNode);
  if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return nullptr;
  PathBytes path;
  if (DevicePath != nullptr) {
    path = WithoutEnd(DevicePath);
    // An empty vector is fine if the path was a bare end node, and the new node then becomes the
    // first. Only a path that PathSize rejects ends the call.
    if (path.empty() && !PathSize(DevicePath)) return nullptr;
  }
  const auto* node = reinterpret_cast<const std::uint8_t*>(DeviceNode);
  path.insert(path.end(), node, node + length);
  PathBytes end = EndNode();
  path.insert(path.end(), end.begin(), end.end());
  return ToPool(path);
}

EFI_DEVICE_PATH_PROTOCOL* EFIAPI AppendDevicePathInstance(const EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                                                          const EFI_DEVICE_PATH_PROTOCOL* DevicePathInstance) {
  if (DevicePathInstance == nullptr) return nullptr;
  if (DevicePath == nullptr) return DuplicateDevicePath(DevicePathInstance);
  PathBytes path = CopyPath(DevicePath);
  PathBytes instance = CopyPath(DevicePathInstance);
  if (path.empty() || instance.empty()) return nullptr;
  // The path's end-of-entire-path node becomes an end-of-instance node.
  path[path.size() - sizeof(EFI_DEVICE_PATH_PROTOCOL) + 1] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
  // The instance brings its own end node, which now closes the whole path. Nothing is cut here, so
  // 20 and 12 bytes give 32.
  path.insert(path.end(), instance.begin(), instance.end());
  return ToPool(path);
}

EFI_DEVICE_PATH_PROTOCOL* EFIAPI GetNextDevicePathInstance(EFI_DEVICE_PATH_PROTOCOL** DevicePathInstance,
                                                           UINTN* DevicePathInstanceSize) {
  // Cleared first, so that every return without an instance reports a size of zero.
  if (DevicePathInstanceSize != nullptr) *DevicePathInstanceSize = 0;
  if (DevicePathInstance == nullptr || *DevicePathInstance == nullptr) return nullptr;
  // The loop below has no bound of its own; it relies on this check having found an end node.
  if (!PathSize(*DevicePathInstance)) return nullptr;
  auto* bytes = reinterpret_cast<std::uint8_t*>(*DevicePathInstance);
  std::size_t offset = 0;
  auto* node = *DevicePathInstance;
  // Stops at either kind of end node, since only the type is compared. The subtype then decides
  // whether the caller's pointer moves to the next instance or becomes null.
  while (node->Type != END_DEVICE_PATH_TYPE) {
    offset += NodeLength(node);
    node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bytes + offset);
  }
  // `offset` excludes the node that ended the instance, and a fresh end node makes the copy a
  // complete path: 16 bytes of nodes give a size of 20.
  PathBytes instance(bytes, bytes + offset);
  PathBytes end = EndNode();
  instance.insert(instance.end(), end.begin(), end.end());
  *DevicePathInstance = node->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE
                            ? reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bytes + offset + NodeLength(node))
                            : nullptr;
  EFI_DEVICE_PATH_PROTOCOL* copy = ToPool(instance);
  if (copy != nullptr && DevicePathInstanceSize != nullptr) *DevicePathInstanceSize = instance.size();
  return copy;
}

BOOLEAN EFIAPI IsDevicePathMultiInstance(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  // Guarantees that the endless loop below meets an end-of-entire-path node at the latest.
  if (!PathSize(DevicePath)) return FALSE;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(DevicePath);
  std::size_t offset = 0;
  for (;;) {
    const auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes + offset);
    if (node->Type == END_DEVICE_PATH_TYPE) {
      if (node->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE) return TRUE;
      if (node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) return FALSE;
    }
    offset += NodeLength(node);
  }
}

// The parameter hides the helper function of the same name here. The length includes the four-byte
// header, and the bytes after it are zero for the caller to fill in.
EFI_DEVICE_PATH_PROTOCOL* EFIAPI CreateDeviceNode(UINT8 NodeType, UINT8 NodeSubType, UINT16 NodeLength) {
  if (NodeLength < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return nullptr;
  auto* node = static_cast<std::uint8_t*>(AllocateFirmwarePool(NodeLength));
  if (node == nullptr) return nullptr;
  std::memset(node, 0, NodeLength);
  node[0] = NodeType;
  node[1] = NodeSubType;
  // The length is stored low byte first: 0x0114 becomes 0x14, 0x01.
  node[2] = static_cast<std::uint8_t>(NodeLength);
  node[3] = static_cast<std::uint8_t>(NodeLength >> 8);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(node);
}

// The entries are matched by position, so they must follow the member order of the protocol
// structure. Because of constinit the table is ready before any dynamic initialisation runs.
constinit EFI_DEVICE_PATH_UTILITIES_PROTOCOL gUtilities = {
    GetDevicePathSize,        DuplicateDevicePath,       AppendDevicePath,          AppendDeviceNode,
    AppendDevicePathInstance, GetNextDevicePathInstance, IsDevicePathMultiInstance, CreateDeviceNode,
};

}  // namespace

EFI_DEVICE_PATH_UTILITIES_PROTOCOL* DevicePathUtilities() { return &gUtilities; }

void InstallDevicePathUtilities(BootServices& boot) {
  boot.InstallOnNewHandle(EFI_DEVICE_PATH_UTILITIES_PROTOCOL_GUID, &gUtilities);
}

}  // namespace sim
