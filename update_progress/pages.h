// The three pages of the update screen. Each clears the controls, paints the page,
// copies it into the back buffer and returns the first drawing failure (texts aside).
#pragma once

#include "update_progress/drawing/screen_context.h"
#include "update_progress/page_layout.h"

PageLayout LayoutOf(const ScreenContext& Screen);

[[nodiscard]] EFI_STATUS DrawInitializingPage(ScreenContext& Screen);
// Shows the context's message, the warning and the empty progress bar.
EFI_STATUS DrawProgressPage(ScreenContext& Screen);
// Shows the context's message, the two notices, the button and the pointer.
EFI_STATUS DrawCompletedPage(ScreenContext& Screen);
