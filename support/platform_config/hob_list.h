// The HOB list that the PEI phase hands over, found through the configuration table and
// cached. HOBs are read only within their own lengths.
#pragma once

#include <span>

#include "uefi/hob.h"
#include "uefi/status.h"

// A configuration table entry by GUID: its table pointer, or null.
void* FindConfigurationTable(const EFI_GUID& Guid);

// Finds and caches the HOB list: EFI_SUCCESS, or EFI_NOT_FOUND (every later search then
// finds nothing).
[[nodiscard]] EFI_STATUS LocateHobList();
const void* HobList();

// The first GUID extension HOB with this GUID, or null. A HOB shorter than its header
// ends the walk (a malformed list is not followed further).
const EFI_HOB_GUID_TYPE* FindGuidHob(const EFI_GUID& Guid);
// The data of a GUID HOB (bytes 24 up to its length); empty for null.
std::span<UINT8> GuidHobData(const EFI_HOB_GUID_TYPE* Hob);
// The data of the first GUID HOB with this GUID; empty when there is none.
std::span<UINT8> FindGuidHobData(const EFI_GUID& Guid);

// The boot mode of the hand-off HOB (the first HOB); 0 without a HOB list.
EFI_BOOT_MODE HobBootMode();
inline constexpr EFI_BOOT_MODE BOOT_IN_RECOVERY_MODE = 0x20;
