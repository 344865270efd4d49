// One line of text in the HII system font, straight onto the console's screen.
#pragma once

#include "support/memory/pool.h"
#include "support/print/format.h"
#include "uefi/protocols/hii_font.h"
#include "update_progress/drawing/raw_image.h"

// Clipped to the image, partly visible characters left out, characters without a glyph
// skipped, line breaks ignored; the screen variant draws on the screen directly.
inline constexpr EFI_HII_OUT_FLAGS kBitmapTextFlags = EFI_HII_OUT_FLAG_CLIP | EFI_HII_OUT_FLAG_CLIP_CLEAN_Y |
                                                      EFI_HII_OUT_FLAG_CLIP_CLEAN_X | EFI_HII_IGNORE_IF_NO_GLYPH |
                                                      EFI_HII_IGNORE_LINE_BREAK;
inline constexpr EFI_HII_OUT_FLAGS kScreenTextFlags = kBitmapTextFlags | EFI_HII_DIRECT_TO_SCREEN;
static_assert(kBitmapTextFlags == 0x6D && kScreenTextFlags == 0xED);

// Foreground and background colours in the system font.
EFI_FONT_DISPLAY_INFO SystemFontDisplay(const ScreenPixel& Foreground, const ScreenPixel& Background);

// Characters of the first row a StringToImage call produced, 0 without a row. Takes
// the row array and frees it on return.
UINTN TakeFirstRowLength(PoolPtr<EFI_HII_ROW_INFO> Rows, UINTN RowCount);

// Formats the text (at most 320 characters) and draws it with its top-left corner at
// (X, Y) on the console output's graphics output or, without one, its UGA draw
// protocol. Returns the number of characters drawn; 0 when nothing could be drawn.
UINTN RenderStringAtV(UINTN X, UINTN Y, const ScreenPixel* Foreground, const ScreenPixel* Background,
                      const CHAR16* Format, FormatArguments Arguments);

template <typename... Args>
UINTN RenderStringAt(UINTN X, UINTN Y, const ScreenPixel* Foreground, const ScreenPixel* Background,
                     const CHAR16* Format, Args... arguments) {
  const UINT64 slots[sizeof...(Args) + 1] = {format_detail::ToSlot(arguments)..., 0};
  return RenderStringAtV(X, Y, Foreground, Background, Format, FormatArguments{slots, sizeof...(Args)});
}
