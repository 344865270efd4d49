// The images the application carries, generated at build time from the PNG files of
// this folder; the logo is carried packed and expanded when the pages are drawn.
#pragma once

#include "update_progress/drawing/raw_image.h"

inline constexpr UINT32 kLogoWidth = 150;
inline constexpr UINT32 kLogoHeight = 150;
inline constexpr UINT32 kPointerWidth = 12;
inline constexpr UINT32 kPointerHeight = 19;

// The brand mark on a bar-blue square, packed, behind its own 32-bit length.
extern const UINT8 kUpdateLogoPacked[];
// The logo expanded into a RawImage from pool (the caller frees it); null when pool is
// short or the packed logo does not expand.
RawImage* ExpandUpdateLogo();
// The arrow; DrawPointer fills its transparent pixels with what lies beneath.
extern StaticRawImage<kPointerWidth, kPointerHeight> gUpdatePointer;
