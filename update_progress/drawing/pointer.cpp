#include "update_progress/drawing/pointer.h"

namespace {

UINT32 VisibleLength(UINT32 ImageLength, UINT32 ScreenLength, UINT32 Position) {
  if (Position >= ScreenLength) return 0;
  // The early return keeps this subtraction from wrapping. At position 1020 of 1024 there is room
  // for 4 pixels, so a 12-pixel image shows 4.
  const UINT32 room = ScreenLength - Position;
  return ImageLength < room ? ImageLength : room;
}

}  // namespace

PointerArea VisiblePointerArea(const ScreenContext& Context, UINT32 X, UINT32 Y) {
  if (Context.PointerImage == nullptr || Context.BackBuffer == nullptr) return {0, 0};
  return {VisibleLength(Context.PointerImage->Width, Context.BackBuffer->Width, X),
          VisibleLength(Context.PointerImage->Height, Context.BackBuffer->Height, Y)};
}

[[nodiscard]] EFI_STATUS DrawPointer(ScreenContext* Context) {
  if (Context == nullptr || Context->Graphics == nullptr || Context->PointerImage == nullptr ||
      Context->BackBuffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const PointerArea area = VisiblePointerArea(*Context, Context->PointerX, Context->PointerY);
  if (area.Width == 0 || area.Height == 0) return EFI_SUCCESS;

  RawImage* pointer = Context->PointerImage;
  const RawImage* back = Context->BackBuffer;
  for (UINT32 row = 0; row < area.Height; ++row) {
    ScreenPixel* line = pointer->Pixels() + static_cast<UINTN>(row) * pointer->Width;
    const ScreenPixel* beneath =
        back->Pixels() + static_cast<UINTN>(Context->PointerY + row) * back->Width + Context->PointerX;
    for (UINT32 column = 0; column < area.Width; ++column) {
      if (!IsTransparent(line[column])) continue;
      line[column].Blue = beneath[column].Blue;
      line[column].Green = beneath[column].Green;
      line[column].Red = beneath[column].Red;
    }
  }
  EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics = Context->Graphics;
  return graphics->Blt(graphics, pointer->Pixels(), EfiBltBufferToVideo, 0, 0, Context->PointerX, Context->PointerY,
                       area.Width, area.Height, pointer->Width * sizeof(ScreenPixel));
}
