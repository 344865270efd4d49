// Library initialisation step that settles CMOS against the CMOS image HOB: writes the
// image back, or refreshes the image from the upper bank or from the flash backup.
#pragma once

#include "uefi/base_types.h"

// With the image HOB: restore requested (write the image back unless suppressed).
inline constexpr EFI_GUID kCmosRestoreHobGuid = {
    0xdeb1ce85, 0x7c75, 0x4d81, {0xb9, 0x55, 0x29, 0x39, 0xff, 0x94, 0x7e, 0xb0}};
inline constexpr EFI_GUID kCmosRestoreSuppressedHobGuid = {
    0xc0424d3e, 0x9a4d, 0x4faa, {0x99, 0xc6, 0xd5, 0x4e, 0x0d, 0x9d, 0xfe, 0x4c}};

void SettleCmosBackup();
