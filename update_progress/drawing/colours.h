// The colours of the update screens.
#pragma once

#include "update_progress/drawing/raw_image.h"

// Written as {Blue, Green, Red, Reserved}.
inline constexpr ScreenPixel kWhite = {255, 255, 255, 0};  // page background, button text
inline constexpr ScreenPixel kBlack = {0, 0, 0, 0};        // title, messages, progress texts
inline constexpr ScreenPixel kRed = {0, 0, 255, 0};        // warnings
inline constexpr ScreenPixel kGrey = {160, 160, 160, 0};   // button face
inline constexpr ScreenPixel kTrack = {208, 208, 223, 0};  // empty progress bar
inline constexpr ScreenPixel kBarBlue = {214, 150, 0, 0};  // filled bar, logo background

constexpr bool SameColour(const ScreenPixel& a, const ScreenPixel& b) {
  return a.Blue == b.Blue && a.Green == b.Green && a.Red == b.Red;
}
