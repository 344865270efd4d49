// EFI_EDID_DISCOVERED_PROTOCOL: the EDID a graphics driver read from the attached
// monitor (UEFI specification, graphics output chapter).
#pragma once

#include "uefi/base_types.h"

struct EFI_EDID_DISCOVERED_PROTOCOL {
  static constexpr EFI_GUID kGuid = {0x1c0c34f6, 0xd380, 0x41fa, {0xa0, 0x49, 0x8a, 0xd0, 0x6c, 0x1a, 0x66, 0xaa}};
  UINT32 SizeOfEdid;
  UINT8* Edid;  // SizeOfEdid bytes; null when SizeOfEdid is 0
};
static_assert(offsetof(EFI_EDID_DISCOVERED_PROTOCOL, Edid) == 8);

inline constexpr EFI_GUID EFI_EDID_DISCOVERED_PROTOCOL_GUID = EFI_EDID_DISCOVERED_PROTOCOL::kGuid;
