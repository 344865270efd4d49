// The two marker protocols that tell the platform which form BootOrder holds, and the
// previous grouped order read under the physical marker.
#pragma once

#include "uefi/base_types.h"
#include "uefi/status.h"

// Present while BootOrder holds the grouped form.
inline constexpr EFI_GUID kVirtualOrderMarkerGuid = {
    0x6f2f4e41, 0x0710, 0x4ab1, {0x8c, 0xdf, 0x2c, 0xd1, 0x5c, 0x23, 0x46, 0xea}};
inline constexpr EFI_GUID kPhysicalOrderMarkerGuid = {
    0xcc5b20b9, 0xda0a, 0x4164, {0x83, 0xfe, 0x04, 0xbf, 0x08, 0x02, 0xf2, 0x50}};

// Uninstall every instance of the other marker (the first failure is returned), then
// install this one on a new handle unless it is installed already.
[[nodiscard]] EFI_STATUS InstallVirtualMarker();
[[nodiscard]] EFI_STATUS InstallPhysicalMarker();
bool VirtualMarkerPresent();

// The previous grouped order: BootOrder when it holds a group number, else
// VirtualBootOrder (EFI_NOT_FOUND when missing). *List is new pool the caller frees.
// EFI_OUT_OF_RESOURCES when a variable that exists cannot be read.
[[nodiscard]] EFI_STATUS GetPreviousVirtualOrder(UINTN* Count, UINT16** List);
