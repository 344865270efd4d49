// The images the application carries, generated at build time from the PNG files of
// this folder.
#pragma once

#include "update_progress/drawing/raw_image.h"

inline constexpr UINT32 kLogoWidth = 150;
inline constexpr UINT32 kLogoHeight = 150;
inline constexpr UINT32 kPointerWidth = 12;
inline constexpr UINT32 kPointerHeight = 19;

// The brand mark on a bar-blue square.
extern const StaticRawImage<kLogoWidth, kLogoHeight> gUpdateLogo;
// The arrow; DrawPointer fills its transparent pixels with what lies beneath.
extern StaticRawImage<kPointerWidth, kPointerHeight> gUpdatePointer;
