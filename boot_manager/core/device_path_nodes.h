// Reading and writing device path node headers and little-endian fields at any byte
// position. Device paths come from variables and other drivers, so nothing here assumes
// the alignment of a field.
#pragma once

#include <type_traits>

#include "uefi/device_path.h"

inline UINT16 ReadLe16(const void* Bytes) {
  const UINT8* b = static_cast<const UINT8*>(Bytes);
  return static_cast<UINT16>(b[0] | (b[1] << 8));
}

inline UINT32 ReadLe32(const void* Bytes) {
  const UINT8* b = static_cast<const UINT8*>(Bytes);
  return static_cast<UINT32>(b[0]) | (static_cast<UINT32>(b[1]) << 8) | (static_cast<UINT32>(b[2]) << 16) |
         (static_cast<UINT32>(b[3]) << 24);
}

inline UINT64 ReadLe64(const void* Bytes) {
  const UINT8* b = static_cast<const UINT8*>(Bytes);
  return static_cast<UINT64>(ReadLe32(b)) | (static_cast<UINT64>(ReadLe32(b + 4)) << 32);
}

inline void WriteLe16(void* Bytes, UINT16 Value) {
  UINT8* b = static_cast<UINT8*>(Bytes);
  b[0] = static_cast<UINT8>(Value);
  b[1] = static_cast<UINT8>(Value >> 8);
}

inline UINT16 DevicePathNodeLength(const EFI_DEVICE_PATH_PROTOCOL* Node) { return ReadLe16(Node->Length); }

inline void SetDevicePathNodeLength(EFI_DEVICE_PATH_PROTOCOL* Node, UINT16 Length) { WriteLe16(Node->Length, Length); }

inline bool IsDevicePathEndEntire(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

inline bool IsDevicePathEndInstance(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE;
}

inline bool IsDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL* Node, UINT8 Type, UINT8 SubType) {
  return Node->Type == Type && Node->SubType == SubType;
}

// A node shorter than its header cannot be stepped over: walks stop there.
inline bool DevicePathNodeIsWalkable(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  return DevicePathNodeLength(Node) >= sizeof(EFI_DEVICE_PATH_PROTOCOL);
}

template <typename Node>
Node* NextDevicePathNode(Node* Current) {
  using Byte = std::conditional_t<std::is_const_v<Node>, const UINT8, UINT8>;
  return reinterpret_cast<Node*>(reinterpret_cast<Byte*>(Current) + DevicePathNodeLength(Current));
}

inline void SetDevicePathEndEntire(EFI_DEVICE_PATH_PROTOCOL* Node) {
  Node->Type = END_DEVICE_PATH_TYPE;
  Node->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(Node, END_DEVICE_PATH_LENGTH);
}

// Byte distance from Start to Position within one buffer.
inline UINTN DevicePathOffset(const void* Start, const void* Position) {
  return static_cast<UINTN>(static_cast<const UINT8*>(Position) - static_cast<const UINT8*>(Start));
}
