// The boot option enumeration: brings Boot#### and BootOrder into step with the devices
// present, every time a boot maintenance session starts. Its results are variables and
// the fields of BootManagerSharedState.
#pragma once

#include "uefi/status.h"

// Vendor GUID of LastEnumLang, the PlatformLang text (8-bit, terminated) the last full
// enumeration named options in.
inline constexpr EFI_GUID kLastEnumLangGuid = {
    0x0e8c545b, 0xa2ee, 0x470d, {0x8e, 0x26, 0xbd, 0xa1, 0xa1, 0x3c, 0x0a, 0xa3}};
inline constexpr CHAR16 kLastEnumLangName[] = u"LastEnumLang";
inline constexpr UINT32 kLastEnumLangAttributes = 3;  // non-volatile, boot-service access

// EFI_SUCCESS, or the status of the platform services lookup when a full enumeration
// reaches it.
EFI_STATUS EnumerateAllBootOptions();
