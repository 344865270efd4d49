// The HII image package: its header and the image blocks of its image information.
#pragma once

#include "uefi/hii/packages.h"

#pragma pack(push, 1)
struct EFI_HII_IMAGE_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT32 ImageInfoOffset;    // first image block, from the package start; 0 = no images
  UINT32 PaletteInfoOffset;  // palette information, from the package start; 0 = no palette
};

struct EFI_HII_IMAGE_BLOCK {
  UINT8 BlockType;
};

// Extension blocks: a second type byte and a length that counts the whole block.
struct EFI_HII_IIBT_EXT1_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 BlockType2;
  UINT8 Length;
};

struct EFI_HII_IIBT_EXT2_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 BlockType2;
  UINT16 Length;
};

struct EFI_HII_IIBT_EXT4_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 BlockType2;
  UINT32 Length;
};

struct EFI_HII_IIBT_SKIP1_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 SkipCount;
};

struct EFI_HII_IIBT_SKIP2_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  UINT16 SkipCount;
};
#pragma pack(pop)
static_assert(sizeof(EFI_HII_IMAGE_PACKAGE_HDR) == 12);
static_assert(sizeof(EFI_HII_IIBT_EXT1_BLOCK) == 3);
static_assert(sizeof(EFI_HII_IIBT_EXT2_BLOCK) == 4);
static_assert(sizeof(EFI_HII_IIBT_EXT4_BLOCK) == 6);
static_assert(offsetof(EFI_HII_IIBT_EXT4_BLOCK, Length) == 2);

// Image block types.
inline constexpr UINT8 EFI_HII_IIBT_END = 0x00;
inline constexpr UINT8 EFI_HII_IIBT_IMAGE_1BIT = 0x10;
inline constexpr UINT8 EFI_HII_IIBT_IMAGE_1BIT_TRANS = 0x11;
inline constexpr UINT8 EFI_HII_IIBT_IMAGE_4BIT = 0x12;
inline constexpr UINT8 EFI_HII_IIBT_IMAGE_4BIT_TRANS = 0x13;
inline constexpr UINT8 EFI_HII_IIBT_IMAGE_8BIT = 0x14;
inline constexpr UINT8 EFI_HII_IIBT_IMAGE_8BIT_TRANS = 0x15;
inline constexpr UINT8 EFI_HII_IIBT_IMAGE_24BIT = 0x16;
inline constexpr UINT8 EFI_HII_IIBT_IMAGE_24BIT_TRANS = 0x17;
inline constexpr UINT8 EFI_HII_IIBT_IMAGE_JPEG = 0x18;
inline constexpr UINT8 EFI_HII_IIBT_IMAGE_PNG = 0x19;
inline constexpr UINT8 EFI_HII_IIBT_DUPLICATE = 0x20;
inline constexpr UINT8 EFI_HII_IIBT_SKIP2 = 0x21;
inline constexpr UINT8 EFI_HII_IIBT_SKIP1 = 0x22;
inline constexpr UINT8 EFI_HII_IIBT_EXT1 = 0x30;
inline constexpr UINT8 EFI_HII_IIBT_EXT2 = 0x31;
inline constexpr UINT8 EFI_HII_IIBT_EXT4 = 0x32;
