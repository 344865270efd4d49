// Clickable controls: the "Continue Startup" button and the list that holds them.
#pragma once

#include "update_progress/drawing/screen_context.h"

inline constexpr UINT32 kButtonHeight = 30;

// Draws a grey Width x 30 button labelled "Continue Startup" at (X, Y) and appends its
// control: a click or Enter sets the context's ExitRequested.
EFI_STATUS AddButton(ScreenContext* Context, UINTN X, UINTN Y, UINTN Width);

// Frees every control and empties the list.
[[nodiscard]] EFI_STATUS ClearControls(ScreenContext* Context);

// Whether (X, Y) lies on the control, edges included.
bool ControlContains(const ScreenControl& Control, UINT64 X, UINT64 Y);
