// Formatted lines of text at normal and at double size, aligned on an x position.
#pragma once

#include "support/print/format.h"
#include "update_progress/drawing/screen_context.h"

// Pixels per character that alignment assumes.
inline constexpr UINTN kNormalCharacterWidth = 8;
inline constexpr UINTN kLargeCharacterWidth = 16;

// The left edge of a Characters-long text that Alignment places at X: X itself for
// Left, X minus the text width for Right, X minus half of it for Centre; never below 0.
UINTN AlignedLeftEdge(UINTN X, UINTN Characters, UINTN CharacterWidth, TextAlignment Alignment);

// One line in the system font. EFI_OUT_OF_RESOURCES when fewer characters were drawn
// than formatted (the line was clipped) or a buffer could not be allocated.
[[nodiscard]] EFI_STATUS DrawTextV(ScreenContext* Context, UINTN X, UINTN Y, const ScreenPixel* Foreground,
                                   const ScreenPixel* Background, TextAlignment Alignment, const CHAR16* Format,
                                   FormatArguments Arguments);

// One line at double size, drawn through a half-screen image; a line whose doubled width
// exceeds half the screen width is cut at that width.
[[nodiscard]] EFI_STATUS DrawLargeTextV(ScreenContext* Context, UINTN X, UINTN Y, const ScreenPixel* Foreground,
                                        const ScreenPixel* Background, TextAlignment Alignment, const CHAR16* Format,
                                        FormatArguments Arguments);

template <typename... Args>
[[nodiscard]] EFI_STATUS DrawText(ScreenContext* Context, UINTN X, UINTN Y, const ScreenPixel* Foreground,
                                  const ScreenPixel* Background, TextAlignment Alignment, const CHAR16* Format,
                                  Args... arguments) {
  const UINT64 slots[sizeof...(Args) + 1] = {format_detail::ToSlot(arguments)..., 0};
  return DrawTextV(Context, X, Y, Foreground, Background, Alignment, Format, FormatArguments{slots, sizeof...(Args)});
}

template <typename... Args>
EFI_STATUS DrawLargeText(ScreenContext* Context, UINTN X, UINTN Y, const ScreenPixel* Foreground,
                         const ScreenPixel* Background, TextAlignment Alignment, const CHAR16* Format,
                         Args... arguments) {
  const UINT64 slots[sizeof...(Args) + 1] = {format_detail::ToSlot(arguments)..., 0};
  return DrawLargeTextV(Context, X, Y, Foreground, Background, Alignment, Format,
                        FormatArguments{slots, sizeof...(Args)});
}
