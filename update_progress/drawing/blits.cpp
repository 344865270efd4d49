#include "update_progress/drawing/blits.h"

#include "support/memory/pool.h"
#include "update_progress/drawing/colours.h"

namespace {

bool HasScreen(const ScreenContext* Context) { return Context != nullptr && Context->Graphics != nullptr; }
bool HasBackBuffer(const ScreenContext* Context) { return HasScreen(Context) && Context->BackBuffer != nullptr; }

// Copies Width x Height pixels from (SourceX, SourceY) of Buffer, whose rows are RowPixels
// long, to (X, Y) of the screen.
[[nodiscard]] EFI_STATUS CopyToScreen(ScreenContext* Context, const ScreenPixel* Buffer, UINTN SourceX, UINTN SourceY,
                                      UINTN X, UINTN Y, UINTN Width, UINTN Height, UINTN RowPixels) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics = Context->Graphics;
  return graphics->Blt(graphics, const_cast<ScreenPixel*>(Buffer), EfiBltBufferToVideo, SourceX, SourceY, X, Y, Width,
                       Height, RowPixels * sizeof(ScreenPixel));
}

}  // namespace

[[nodiscard]] EFI_STATUS PaintBackground(ScreenContext* Context) {
  if (!HasBackBuffer(Context)) return EFI_INVALID_PARAMETER;
  ScreenPixel white = kWhite;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics = Context->Graphics;
  return graphics->Blt(graphics, &white, EfiBltVideoFill, 0, 0, 0, 0, Context->BackBuffer->Width,
                       Context->BackBuffer->Height, 0);
}

[[nodiscard]] EFI_STATUS FillRectangle(ScreenContext* Context, UINTN X, UINTN Y, UINTN Width, UINTN Height,
                                       const ScreenPixel* Colour) {
  if (!HasScreen(Context) || Colour == nullptr) return EFI_INVALID_PARAMETER;
  if (Width == 0 || Height == 0) return EFI_SUCCESS;
  if (Width > 0xFFFFFFFFu || Height > 0xFFFFFFFFu) return EFI_INVALID_PARAMETER;
  PoolPtr<RawImage> rectangle(AllocateRawImage(static_cast<UINT32>(Width), static_cast<UINT32>(Height)));
  if (!rectangle) return EFI_OUT_OF_RESOURCES;
  ScreenPixel* pixels = rectangle->Pixels();
  for (UINTN i = 0; i < Width * Height; ++i) pixels[i] = *Colour;
  return CopyToScreen(Context, pixels, 0, 0, X, Y, Width, Height, Width);
}

[[nodiscard]] EFI_STATUS DrawImage(ScreenContext* Context, UINTN X, UINTN Y, const RawImage* Image) {
  if (!HasScreen(Context) || Image == nullptr) return EFI_INVALID_PARAMETER;
  return CopyToScreen(Context, Image->Pixels(), 0, 0, X, Y, Image->Width, Image->Height, Image->Width);
}

[[nodiscard]] EFI_STATUS CaptureScreen(ScreenContext* Context) {
  if (!HasBackBuffer(Context)) return EFI_INVALID_PARAMETER;
  RawImage* back = Context->BackBuffer;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics = Context->Graphics;
  return graphics->Blt(graphics, back->Pixels(), EfiBltVideoToBltBuffer, 0, 0, 0, 0, back->Width, back->Height, 0);
}

EFI_STATUS RestoreFromBackBuffer(ScreenContext* Context, UINTN X, UINTN Y, UINTN Width, UINTN Height) {
  if (!HasBackBuffer(Context)) return EFI_INVALID_PARAMETER;
  const RawImage* back = Context->BackBuffer;
  // Source and target share coordinates: (10, 2) in a back buffer 1024 pixels wide starts at pixel
  // 2 * 1024 + 10 = 2058. The rectangle must lie inside the back buffer.
  return CopyToScreen(Context, back->Pixels(), X, Y, X, Y, Width, Height, back->Width);
}
