// HII package lists and packages as the HII database stores them, and the string
// package's blocks. All records are packed; lengths are little-endian.
#pragma once

#include "uefi/base_types.h"

using EFI_HII_HANDLE = void*;
using EFI_STRING_ID = UINT16;

// Every package starts with a 24-bit length (header included) and an 8-bit type.
#pragma pack(push, 1)
struct EFI_HII_PACKAGE_HEADER {
  UINT8 Length[3];
  UINT8 Type;
};

struct EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  UINT32 PackageLength;  // the whole list, this header and the end package included
};

struct EFI_HII_STRING_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT32 HdrSize;           // this header with its language tag
  UINT32 StringInfoOffset;  // start of the string blocks from the package start
  CHAR16 LanguageWindow[16];
  EFI_STRING_ID LanguageName;
  // CHAR8 Language[] (NUL-terminated RFC 4646 tag) follows.
};

struct EFI_HII_STRING_BLOCK {
  UINT8 BlockType;
};
#pragma pack(pop)
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4);
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20);
static_assert(sizeof(EFI_HII_STRING_PACKAGE_HDR) == 46);
static_assert(offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageName) == 44);

constexpr UINT32 HiiPackageLength(const EFI_HII_PACKAGE_HEADER& Header) {
  return static_cast<UINT32>(Header.Length[0]) | static_cast<UINT32>(Header.Length[1]) << 8 |
         static_cast<UINT32>(Header.Length[2]) << 16;
}

// Stores the low 24 bits of Length, all a package header holds.
constexpr void SetHiiPackageLength(EFI_HII_PACKAGE_HEADER* Header, UINT32 Length) {
  Header->Length[0] = static_cast<UINT8>(Length);
  Header->Length[1] = static_cast<UINT8>(Length >> 8);
  Header->Length[2] = static_cast<UINT8>(Length >> 16);
}

// Package types.
inline constexpr UINT8 EFI_HII_PACKAGE_TYPE_ALL = 0x00;
inline constexpr UINT8 EFI_HII_PACKAGE_TYPE_GUID = 0x01;
inline constexpr UINT8 EFI_HII_PACKAGE_FORMS = 0x02;
inline constexpr UINT8 EFI_HII_PACKAGE_STRINGS = 0x04;
inline constexpr UINT8 EFI_HII_PACKAGE_FONTS = 0x05;
inline constexpr UINT8 EFI_HII_PACKAGE_IMAGES = 0x06;
inline constexpr UINT8 EFI_HII_PACKAGE_SIMPLE_FONTS = 0x07;
inline constexpr UINT8 EFI_HII_PACKAGE_DEVICE_PATH = 0x08;
inline constexpr UINT8 EFI_HII_PACKAGE_KEYBOARD_LAYOUT = 0x09;
inline constexpr UINT8 EFI_HII_PACKAGE_ANIMATIONS = 0x0A;
inline constexpr UINT8 EFI_HII_PACKAGE_END = 0xDF;

// String block types.
inline constexpr UINT8 EFI_HII_SIBT_END = 0x00;
inline constexpr UINT8 EFI_HII_SIBT_STRING_SCSU = 0x10;
inline constexpr UINT8 EFI_HII_SIBT_STRING_SCSU_FONT = 0x11;
inline constexpr UINT8 EFI_HII_SIBT_STRINGS_SCSU = 0x12;
inline constexpr UINT8 EFI_HII_SIBT_STRINGS_SCSU_FONT = 0x13;
inline constexpr UINT8 EFI_HII_SIBT_STRING_UCS2 = 0x14;
inline constexpr UINT8 EFI_HII_SIBT_STRING_UCS2_FONT = 0x15;
inline constexpr UINT8 EFI_HII_SIBT_STRINGS_UCS2 = 0x16;
inline constexpr UINT8 EFI_HII_SIBT_STRINGS_UCS2_FONT = 0x17;
inline constexpr UINT8 EFI_HII_SIBT_DUPLICATE = 0x20;
inline constexpr UINT8 EFI_HII_SIBT_SKIP2 = 0x21;
inline constexpr UINT8 EFI_HII_SIBT_SKIP1 = 0x22;
inline constexpr UINT8 EFI_HII_SIBT_EXT1 = 0x30;
inline constexpr UINT8 EFI_HII_SIBT_EXT2 = 0x31;
inline constexpr UINT8 EFI_HII_SIBT_EXT4 = 0x32;
inline constexpr UINT8 EFI_HII_SIBT_FONT = 0x40;

// Glyph width control characters inside strings.
inline constexpr CHAR16 kHiiNarrowGlyph = 0xFFF0;
inline constexpr CHAR16 kHiiWideGlyph = 0xFFF1;
