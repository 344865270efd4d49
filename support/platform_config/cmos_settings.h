// Platform settings kept in the CMOS image that the K27CmosToRom variable points to,
// with the CMOS image HOB as the fallback.
#pragma once

#include "support/platform_config/cmos.h"
#include "uefi/status.h"

// K27CmosToRom: 32-bit physical address of a CmosImage.
inline constexpr EFI_GUID kK27CmosToRomGuid = {
    0x30fef3a5, 0xba29, 0x4767, {0x9f, 0x11, 0x7c, 0x7f, 0xd6, 0x06, 0xff, 0xa6}};
inline constexpr CHAR16 kK27CmosToRomName[] = u"K27CmosToRom";

// One byte of the image K27CmosToRom points to: 0 when the address is 0 or the bank's
// checksum fails. A variable read error is returned and Value is left alone.
[[nodiscard]] EFI_STATUS ReadCmosSetting(UINT8 Index, CmosBank Bank, UINT8* Value);

UINT8 PlatformSettingA();  // bank 0 index 0x7D
UINT8 PlatformSettingB();  // bank 1 index 0x79
