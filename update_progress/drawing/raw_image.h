// RawImage: a width, a height and the pixels row by row from the top. Images the
// application carries are StaticRawImage records with the same layout.
#pragma once

#include "uefi/protocols/graphics_output.h"

using ScreenPixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

struct RawImage {
  UINT32 Width;
  UINT32 Height;

  // The pixels follow the header directly.
  ScreenPixel* Pixels() { return reinterpret_cast<ScreenPixel*>(this + 1); }
  const ScreenPixel* Pixels() const { return reinterpret_cast<const ScreenPixel*>(this + 1); }
};
static_assert(sizeof(RawImage) == 8);

template <UINT32 W, UINT32 H>
struct StaticRawImage {
  RawImage Header;
  ScreenPixel Pixels[W * H];

  RawImage* Image() { return &Header; }
  const RawImage* Image() const { return &Header; }
};
using RawImageProbe = StaticRawImage<2, 2>;
static_assert(offsetof(RawImageProbe, Pixels) == sizeof(RawImage));

// A pixel whose Reserved byte has bit 0 set is transparent (pointer image only).
inline constexpr UINT8 kTransparentMark = 0x01;
constexpr bool IsTransparent(const ScreenPixel& pixel) { return (pixel.Reserved & kTransparentMark) != 0; }

// Bytes of a Width x Height image with its header; 0 when that does not fit in UINTN.
UINTN RawImageBytes(UINT32 Width, UINT32 Height);
// A zero-filled image from pool, or null.
RawImage* AllocateRawImage(UINT32 Width, UINT32 Height);
