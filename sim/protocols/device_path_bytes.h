// Host-side reading and building of device paths for the simulated platform's protocols
// and devices. Walks are bounded: a node shorter than its header, or a path longer than
// kMaxWalkBytes without an end node, is malformed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "uefi/device_path.h"

namespace sim {

inline constexpr std::size_t kMaxWalkBytes = 64 * 1024;

using PathBytes = std::vector<std::uint8_t>;

std::uint16_t NodeLength(const EFI_DEVICE_PATH_PROTOCOL* node);
// Bytes through the end-of-entire-path node, or nullopt for a malformed path.
std::optional<std::size_t> PathSize(const EFI_DEVICE_PATH_PROTOCOL* path);
// The bytes of a well-formed path (end node included); empty for a malformed one.
PathBytes CopyPath(const EFI_DEVICE_PATH_PROTOCOL* path);

// Builders: a node from its type, subtype and the bytes after the header; a path from
// nodes (the end node appended).
PathBytes MakeNode(std::uint8_t type, std::uint8_t subtype, const std::vector<std::uint8_t>& fields);
PathBytes EndNode(std::uint8_t subtype = END_ENTIRE_DEVICE_PATH_SUBTYPE);
// Prefix (without its end node, if it has one) followed by the node and an end node.
PathBytes AppendNode(const PathBytes& prefix, const PathBytes& node);

// Little-endian field writers for the builders.
void PutU8(std::vector<std::uint8_t>& out, std::uint8_t value);
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value);
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value);
void PutU64(std::vector<std::uint8_t>& out, std::uint64_t value);
void PutGuid(std::vector<std::uint8_t>& out, const EFI_GUID& guid);

inline const EFI_DEVICE_PATH_PROTOCOL* AsPath(const PathBytes& bytes) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
}
inline EFI_DEVICE_PATH_PROTOCOL* AsPath(PathBytes& bytes) {
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
}

}  // namespace sim
