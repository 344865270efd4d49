// Where the update pages put things, from the screen size and the logo width. All
// divisions round down.
#pragma once

#include "uefi/base_types.h"

struct Point {
  UINT32 X;
  UINT32 Y;
};

struct PageLayout {
  UINT32 Width;      // screen width W
  UINT32 Height;     // screen height H
  UINT32 LogoWidth;  // L, also the width of the strip on the left

  constexpr UINT32 Right() const { return Width - LogoWidth; }          // D, right of the strip
  constexpr UINT32 CentreX() const { return LogoWidth + Right() / 2; }  // C
  constexpr UINT32 TextLeft() const { return LogoWidth + 20; }

  constexpr Point Title() const { return {CentreX(), 20}; }                      // centred
  constexpr Point Initializing() const { return {CentreX(), Height / 2 - 30}; }  // centred
  constexpr Point Message() const { return {TextLeft(), Height / 2 - 50}; }
  constexpr Point Warning() const { return {TextLeft(), Height / 2 + 50}; }
  constexpr Point SecondNotice() const { return {TextLeft(), Height / 2 + 70}; }
  constexpr Point ProgressLabel() const { return {TextLeft(), Height / 2 + 100}; }
  constexpr Point Percentage() const { return {Width / 2 - 120, Height / 2 + 200}; }
  constexpr Point Bar() const { return {Width / 2, Height / 2 + 198}; }
  constexpr Point Button() const { return {LogoWidth + Right() / 2 - ButtonWidth() / 2, Height - 100}; }
  constexpr UINT32 ButtonWidth() const { return Right() / 5; }
};

inline constexpr UINT32 kBarWidth = 300;  // 3 pixels per percent
inline constexpr UINT32 kBarHeight = 25;
inline constexpr UINT32 kBarPixelsPerPercent = 3;

static_assert(PageLayout{1024, 768, 150}.CentreX() == 587);
static_assert(PageLayout{1024, 768, 150}.Button().X == 500 && PageLayout{1024, 768, 150}.ButtonWidth() == 174);
