// EFI_LEGACY_BIOS_PROTOCOL: present when the platform can boot legacy (BBS) devices.
// Only its presence is looked at here.
#pragma once

#include "uefi/base_types.h"

inline constexpr EFI_GUID EFI_LEGACY_BIOS_PROTOCOL_GUID = {
    0xdb9a1e3d, 0x45cb, 0x4abb, {0x85, 0x3b, 0xe5, 0x38, 0x7f, 0xdb, 0x2e, 0x2d}};
