/*
 * Sizes and allocates images as one pool block, header first and pixels after it, so a single free
 * releases both.
 */
#include "update_progress/drawing/raw_image.h"

#include <limits>

#include "support/memory/pool.h"

UINTN RawImageBytes(UINT32 Width, UINT32 Height) {
  const UINTN pixels = static_cast<UINTN>(Width) * Height;  // cannot overflow: 32 x 32 bits
  constexpr UINTN kMax = std::numeric_limits<UINTN>::max();
  // Dividing the limit avoids overflowing the product. A 2 x 2 image needs 8 + 4 * 4 = 24 bytes;
  // even an empty one needs 8, so 0 can only mean failure.
  if (pixels > (kMax - sizeof(RawImage)) / sizeof(ScreenPixel)) return 0;
  return sizeof(RawImage) + pixels * sizeof(ScreenPixel);
}

RawImage* AllocateRawImage(UINT32 Width, UINT32 Height) {
  const UINTN bytes = RawImageBytes(Width, Height);
  if (bytes == 0) return nullptr;
  auto* image = static_cast<RawImage*>(PoolAllocZeroed(bytes));
  if (image == nullptr) return nullptr;
  image->Width = Width;
  image->Height = Height;
  return image;
}
