// The arrow pointer, drawn over the captured page.
#pragma once

#include "update_progress/drawing/screen_context.h"

// The part of the pointer image that fits on the screen at (PointerX, PointerY); its
// transparent pixels take the colour of the back buffer beneath.
[[nodiscard]] EFI_STATUS DrawPointer(ScreenContext* Context);

// Width and height of the pointer image's visible part at (X, Y).
struct PointerArea {
  UINT32 Width;
  UINT32 Height;
};
PointerArea VisiblePointerArea(const ScreenContext& Context, UINT32 X, UINT32 Y);
