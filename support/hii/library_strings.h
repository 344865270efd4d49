// The library string package lists, built at build time from support/hii/strings: each
// blob starts with its own 32-bit length, followed by one string package per language.
#pragma once

#include "uefi/hii/packages.h"

extern const UINT8 kBootLibStringPackages[];
extern const UINT8 kUtilityLibStringPackages[];

inline constexpr EFI_GUID kBootLibPackageListGuid = {
    0x3b4d9b23, 0x95ac, 0x44f6, {0x9f, 0xcd, 0x0e, 0x95, 0x94, 0x58, 0x6c, 0x72}};
inline constexpr EFI_GUID kUtilityLibPackageListGuid = {
    0x55f53162, 0x7301, 0x48a2, {0x89, 0x2d, 0x97, 0xec, 0xea, 0xd6, 0xc8, 0xf2}};

// "BootLib" string ids the system fetches or replaces.
namespace boot_lib_string {
inline constexpr EFI_STRING_ID LanguageName = 0x01;
inline constexpr EFI_STRING_ID UsbFloppy = 0x02;
inline constexpr EFI_STRING_ID InternalHardDrive = 0x03;
inline constexpr EFI_STRING_ID InternalCdDvd = 0x04;
inline constexpr EFI_STRING_ID UsbHardDrive = 0x05;
inline constexpr EFI_STRING_ID UsbCdDvd = 0x06;
inline constexpr EFI_STRING_ID UsbNetworkAdapter = 0x07;
inline constexpr EFI_STRING_ID SecureBootViolation = 0x08;
inline constexpr EFI_STRING_ID InvalidSignature = 0x09;
inline constexpr EFI_STRING_ID BootDeviceFailed = 0x0A;
inline constexpr EFI_STRING_ID MoreInformation = 0x0B;
inline constexpr EFI_STRING_ID SupportAddress = 0x0C;
inline constexpr EFI_STRING_ID InternalShell = 0x17;
inline constexpr EFI_STRING_ID FirmwareVersion = 0x19;
inline constexpr EFI_STRING_ID BoardId = 0x1A;
inline constexpr EFI_STRING_ID CoreVersion = 0x1B;
}  // namespace boot_lib_string
