// StoragePortMapProtocol: an outside component that maps ATAPI channels to storage
// ports. Only the member at byte 96 is called (no interface pointer); it hands out a
// table of 22-byte entries that the platform keeps.
#pragma once

#include "uefi/status.h"

#pragma pack(push, 1)
struct StoragePortMapEntry {
  UINT8 Reserved0[4];
  UINT32 PciDevice;
  UINT32 PciFunction;
  UINT8 Channel;  // primary/secondary
  UINT8 Drive;    // master/slave
  UINT16 Port;
  UINT8 Reserved1[6];
};
#pragma pack(pop)
static_assert(sizeof(StoragePortMapEntry) == 22);
static_assert(offsetof(StoragePortMapEntry, PciDevice) == 4);
static_assert(offsetof(StoragePortMapEntry, PciFunction) == 8);
static_assert(offsetof(StoragePortMapEntry, Channel) == 12);
static_assert(offsetof(StoragePortMapEntry, Drive) == 13);
static_assert(offsetof(StoragePortMapEntry, Port) == 14);

#pragma pack(push, 1)
struct StoragePortMapProtocol {
  static constexpr EFI_GUID kGuid = {0xbd99c1da, 0x24d9, 0x4c8d, {0x94, 0x78, 0xe6, 0x8c, 0x50, 0xd8, 0x39, 0xe1}};
  UINT8 Reserved0[96];
  EFI_STATUS(EFIAPI* GetPortTable)(StoragePortMapEntry** Table, UINTN* Count);
};
#pragma pack(pop)
static_assert(offsetof(StoragePortMapProtocol, GetPortTable) == 96);

// The platform publishes the port map under the same GUID as its flash service.
inline constexpr EFI_GUID kStoragePortMapProtocolGuid = StoragePortMapProtocol::kGuid;
