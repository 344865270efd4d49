// Whether a volume is a USB stick whose default loader "\EFI\BOOT\BOOTX64.EFI" is a
// signed x86-64 image (its certificate table is not empty).
#pragma once

#include "uefi/base_types.h"

bool IsSignedUsbDefaultMedia(EFI_HANDLE Handle);

// The default loader of removable media.
inline constexpr CHAR16 kDefaultLoaderPath[] = u"\\EFI\\BOOT\\BOOTX64.EFI";
