// HII font protocol: renders strings and glyphs of the HII fonts into images or
// straight onto a graphics output screen.
#pragma once

#include "uefi/base_types.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/status.h"

using EFI_HII_HANDLE = void*;
using EFI_FONT_HANDLE = void*;
using EFI_STRING = CHAR16*;
using EFI_STRING_ID = UINT16;
using EFI_HII_FONT_STYLE = UINT32;
using EFI_FONT_INFO_MASK = UINT32;
using EFI_HII_OUT_FLAGS = UINT32;

// Output flags of StringToImage.
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_OUT_FLAG_CLIP = 0x00000001;
// Breaks a line at the last opportunity before the right edge. It cannot be combined with
// CLIP_CLEAN_X.
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_OUT_FLAG_WRAP = 0x00000002;
// Leaves out a row that would be cut at the bottom; CLIP_CLEAN_X does the same for a character at
// the right edge. Both need CLIP set as well.
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_OUT_FLAG_CLIP_CLEAN_Y = 0x00000004;
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_OUT_FLAG_CLIP_CLEAN_X = 0x00000008;
// Draws only the glyph pixels and ignores BackgroundColor, so what is already in the target shows
// through.
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_OUT_FLAG_TRANSPARENT = 0x00000010;
// Drops characters that have no glyph instead of drawing the replacement character.
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_IGNORE_IF_NO_GLYPH = 0x00000020;
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_IGNORE_LINE_BREAK = 0x00000040;
// Selects the union member of EFI_IMAGE_OUTPUT: Screen when set, Bitmap when clear.
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_DIRECT_TO_SCREEN = 0x00000080;

// Font styles.
inline constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_NORMAL = 0x00000000;
inline constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_BOLD = 0x00000001;
inline constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_ITALIC = 0x00000002;

// Parts of EFI_FONT_DISPLAY_INFO to replace by the system default.
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_SYS_FONT = 0x00000001;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_SYS_SIZE = 0x00000002;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_SYS_STYLE = 0x00000004;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_SYS_FORE_COLOR = 0x00000010;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_SYS_BACK_COLOR = 0x00000020;
// RESIZE and RESTYLE let the firmware adapt a font to the request, while the ANY bits accept a
// font whatever its value for that property.
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_RESIZE = 0x00001000;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_RESTYLE = 0x00002000;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_ANY_FONT = 0x00010000;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_ANY_SIZE = 0x00020000;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_ANY_STYLE = 0x00040000;

// The system font's cell: narrow glyphs are 8 x 19 pixels, wide glyphs 16 x 19.
inline constexpr UINTN EFI_GLYPH_WIDTH = 8;
// With these cells, 80 narrow columns take 640 pixels and 25 rows take 475.
inline constexpr UINTN EFI_GLYPH_HEIGHT = 19;

// Variable length: FontName holds the first character and the rest of the NUL-terminated name runs
// on behind it. Allocate 6 + 2 * (length + 1) bytes, so a three-letter name needs 14; sizeof has
// room for an empty name only.
struct EFI_FONT_INFO {
  EFI_HII_FONT_STYLE FontStyle;
  UINT16 FontSize;  // character cell height in pixels
  CHAR16 FontName[1];
};
static_assert(sizeof(EFI_FONT_INFO) == 8);
static_assert(offsetof(EFI_FONT_INFO, FontName) == 6);

struct EFI_FONT_DISPLAY_INFO {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL ForegroundColor;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL BackgroundColor;
  EFI_FONT_INFO_MASK FontInfoMask;
  // Must stay last, because the font name extends past the end of the record.
  EFI_FONT_INFO FontInfo;
};
static_assert(sizeof(EFI_FONT_DISPLAY_INFO) == 20);
static_assert(offsetof(EFI_FONT_DISPLAY_INFO, FontInfo) == 12);

// A drawing target. As a bitmap it holds Width * Height pixels, row after row; the pointer sits at
// offset 8 after four bytes of padding.
struct EFI_IMAGE_OUTPUT {
  UINT16 Width;
  UINT16 Height;
  union {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Bitmap;
    EFI_GRAPHICS_OUTPUT_PROTOCOL* Screen;
  } Image;
};
static_assert(sizeof(EFI_IMAGE_OUTPUT) == 16);
static_assert(offsetof(EFI_IMAGE_OUTPUT, Image) == 8);

// Layout of one rendered line; adding up LineHeight over the rows gives the height of the text.
struct EFI_HII_ROW_INFO {
  UINTN StartIndex;
  UINTN EndIndex;
  UINTN LineHeight;
  UINTN LineWidth;
  UINTN BaselineOffset;
};
static_assert(sizeof(EFI_HII_ROW_INFO) == 40);

struct EFI_HII_FONT_PROTOCOL {
  static constexpr EFI_GUID kGuid = {0xe9ca4775, 0x8657, 0x47fc, {0x97, 0xe7, 0x7e, 0xd6, 0x5a, 0x08, 0x43, 0x24}};
  EFI_STATUS(EFIAPI* StringToImage)
  (const EFI_HII_FONT_PROTOCOL* This, EFI_HII_OUT_FLAGS Flags, const CHAR16* String,
   const EFI_FONT_DISPLAY_INFO* StringInfo, EFI_IMAGE_OUTPUT** Blt, UINTN BltX, UINTN BltY,
   EFI_HII_ROW_INFO** RowInfoArray, UINTN* RowInfoArraySize, UINTN* ColumnInfoArray);
  EFI_STATUS(EFIAPI* StringIdToImage)
  (const EFI_HII_FONT_PROTOCOL* This, EFI_HII_OUT_FLAGS Flags, EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
   const CHAR8* Language, const EFI_FONT_DISPLAY_INFO* StringInfo, EFI_IMAGE_OUTPUT** Blt, UINTN BltX, UINTN BltY,
   EFI_HII_ROW_INFO** RowInfoArray, UINTN* RowInfoArraySize, UINTN* ColumnInfoArray);
  EFI_STATUS(EFIAPI* GetGlyph)
  (const EFI_HII_FONT_PROTOCOL* This, CHAR16 Char, const EFI_FONT_DISPLAY_INFO* StringInfo, EFI_IMAGE_OUTPUT** Blt,
   UINTN* Baseline);
  EFI_STATUS(EFIAPI* GetFontInfo)
  (const EFI_HII_FONT_PROTOCOL* This, EFI_FONT_HANDLE* FontHandle, const EFI_FONT_DISPLAY_INFO* StringInfoIn,
   EFI_FONT_DISPLAY_INFO** StringInfoOut, const CHAR16* String);
};
static_assert(offsetof(EFI_HII_FONT_PROTOCOL, GetFontInfo) == 24);
static_assert(sizeof(EFI_HII_FONT_PROTOCOL) == 32);

inline constexpr EFI_GUID EFI_HII_FONT_PROTOCOL_GUID = EFI_HII_FONT_PROTOCOL::kGuid;
