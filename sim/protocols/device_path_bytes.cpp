/*
 * Measures, copies and builds UEFI device paths as flat byte vectors. Reading steps from node to
 * node by each header's length field until the end-of-entire-path node, and copying relies on that
 * measured size. Building goes the other way: the Put functions append little-endian fields,
 * MakeNode puts a header before them, and AppendNode joins nodes while keeping a single end node
 * last.
 */
#include "sim/protocols/device_path_bytes.h"

#include <cstring>

namespace sim {

// The length is stored as two bytes, low byte first, and includes the header: 0x2c, 0x01 gives
// 0x012c, or 300.
std::uint16_t NodeLength(const EFI_DEVICE_PATH_PROTOCOL* node) {
  return static_cast<std::uint16_t>(node->Length[0] | (node->Length[1] << 8));
}

std::optional<std::size_t> PathSize(const EFI_DEVICE_PATH_PROTOCOL* path) {
  if (path == nullptr) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(path);
  std::size_t offset = 0;
  while (offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= kMaxWalkBytes) {
    const auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes + offset);
    std::uint16_t length = NodeLength(node);
    // A length below the header size can't be a real node, and a length of 0 would keep the walk
    // on the same node forever.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return std::nullopt;
    offset += length;
    // Checked after the offset has moved, so the end node is counted: a 12-byte node and a 4-byte
    // end node give 16. An end node of another subtype only separates instances, and the walk goes
    // on past it.
    if (node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) return offset;
  }
  return std::nullopt;
}

PathBytes CopyPath(const EFI_DEVICE_PATH_PROTOCOL* path) {
  std::optional<std::size_t> size = PathSize(path);
  if (!size) return {};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(path);
  return PathBytes(bytes, bytes + *size);
}

// The stored length counts the header too, so 8 field bytes give 12, written as 0c 00. The total
// has to fit in 16 bits.
PathBytes MakeNode(std::uint8_t type, std::uint8_t subtype, const std::vector<std::uint8_t>& fields) {
  PathBytes node;
  std::size_t length = sizeof(EFI_DEVICE_PATH_PROTOCOL) + fields.size();
  node.push_back(type);
  node.push_back(subtype);
  PutU16(node, static_cast<std::uint16_t>(length));
  node.insert(node.end(), fields.begin(), fields.end());
  return node;
}

PathBytes EndNode(std::uint8_t subtype) { return MakeNode(END_DEVICE_PATH_TYPE, subtype, {}); }

PathBytes AppendNode(const PathBytes& prefix, const PathBytes& node) {
  PathBytes path = prefix;
  // An end node is a bare 4-byte header, so its type byte sits four from the end. An empty prefix
  // skips this and yields just the node and an end node.
  if (path.size() >= sizeof(EFI_DEVICE_PATH_PROTOCOL) && path[path.size() - 4] == END_DEVICE_PATH_TYPE) {
    path.resize(path.size() - sizeof(EFI_DEVICE_PATH_PROTOCOL));
  }
  path.insert(path.end(), node.begin(), node.end());
  PathBytes end = EndNode();
  path.insert(path.end(), end.begin(), end.end());
  return path;
}

void PutU8(std::vector<std::uint8_t>& out, std::uint8_t value) { out.push_back(value); }
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  PutU16(out, static_cast<std::uint16_t>(value));
  PutU16(out, static_cast<std::uint16_t>(value >> 16));
}
void PutU64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  PutU32(out, static_cast<std::uint32_t>(value));
  PutU32(out, static_cast<std::uint32_t>(value >> 32));
}
// The first three GUID fields are written little-endian and Data4 in its stored order, 16 bytes in
// all.
void PutGuid(std::vector<std::uint8_t>& out, const EFI_GUID& guid) {
  PutU32(out, guid.Data1);
  PutU16(out, guid.Data2);
  PutU16(out, guid.Data3);
  for (std::uint8_t byte : guid.Data4) out.push_back(byte);
}

}  // namespace sim
