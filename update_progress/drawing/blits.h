// Rectangles, images and the back buffer: the block transfers of the update screens.
// All take the context whose graphics protocol and back buffer they use.
#pragma once

#include "update_progress/drawing/screen_context.h"

// The whole screen (the back buffer's size) filled with white.
[[nodiscard]] EFI_STATUS PaintBackground(ScreenContext* Context);
// A Width x Height rectangle of Colour at (X, Y). An empty rectangle draws nothing.
[[nodiscard]] EFI_STATUS FillRectangle(ScreenContext* Context, UINTN X, UINTN Y, UINTN Width, UINTN Height,
                                       const ScreenPixel* Colour);
// The whole image with its top-left corner at (X, Y).
[[nodiscard]] EFI_STATUS DrawImage(ScreenContext* Context, UINTN X, UINTN Y, const RawImage* Image);
// The whole screen copied into the back buffer.
[[nodiscard]] EFI_STATUS CaptureScreen(ScreenContext* Context);
// Width x Height pixels of the back buffer at (X, Y) copied back to the same place.
EFI_STATUS RestoreFromBackBuffer(ScreenContext* Context, UINTN X, UINTN Y, UINTN Width, UINTN Height);
