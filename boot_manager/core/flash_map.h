// The driver's flash map lookups. The map is found at start (a HOB, a PCD, or another
// driver's copy) and only read afterwards. Every lookup checks the signature and the
// header checksum, and reads entries only within the map's size and the bytes known to be
// there.
#pragma once

#include "platform_records/flash_map.h"

UINT64 FlashMapBase();
[[nodiscard]] EFI_STATUS FlashMapCountVisible(UINTN* Count);
[[nodiscard]] EFI_STATUS FlashMapGetEntry(const EFI_GUID* TypeGuid, UINT8 Instance, UINT8* Id, UINT64* Offset,
                                          UINT64* Size, UINT32* Attributes);
[[nodiscard]] EFI_STATUS FlashMapGetRegion(const EFI_GUID* TypeGuid, UINT64* Address, UINT64* Size);
EFI_STATUS FlashMapFindRegionById(const UINT8* Id, UINT64* Address, UINT64* Size);
// Size: capacity in characters on entry; characters needed, terminator included, on return.
[[nodiscard]] EFI_STATUS ReadBuildInfoText(UINTN Kind, UINTN* Size, CHAR16* Buffer);

// Reads Count bytes of the map at Offset; false when they are not known to be there.
bool ReadFlashMapBytes(UINT64 Offset, void* Destination, UINTN Count);
