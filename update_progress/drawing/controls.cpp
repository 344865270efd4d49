#include "update_progress/drawing/controls.h"

#include "support/memory/pool.h"
#include "update_progress/drawing/blits.h"
#include "update_progress/drawing/colours.h"
#include "update_progress/drawing/text.h"

namespace {

inline constexpr UINTN kButtonLabelTop = 7;

[[nodiscard]] EFI_STATUS RequestExit(ScreenContext* Context, ScreenControl* Control, UINT32 X, UINT32 Y) {
  Context->ExitRequested = 1;
  return EFI_SUCCESS;
}

void Append(ScreenContext& Context, ScreenControl* Control) {
  // Walking the links rather than the controls makes an empty list need no special case: the first
  // link is the context's own head pointer.
  ScreenControl** link = &Context.Controls;
  while (*link != nullptr) link = &(*link)->Next;
  *link = Control;
}

void Unlink(ScreenContext& Context, ScreenControl* Control) {
  for (ScreenControl** link = &Context.Controls; *link != nullptr; link = &(*link)->Next) {
    if (*link == Control) {
      *link = Control->Next;
      return;
    }
  }
}

}  // namespace

bool ControlContains(const ScreenControl& Control, UINT64 X, UINT64 Y) {
  // Subtracting after the lower-bound test avoids an overflow in X + Width. A control at X 100
  // with Width 50 accepts 100 to 150.
  return X >= Control.X && X - Control.X <= Control.Width && Y >= Control.Y && Y - Control.Y <= Control.Height;
}

EFI_STATUS AddButton(ScreenContext* Context, UINTN X, UINTN Y, UINTN Width) {
  if (Context == nullptr || Width > 0xFFFFFFFFu) return EFI_INVALID_PARAMETER;
  PoolPtr<RawImage> face(AllocateRawImage(static_cast<UINT32>(Width), kButtonHeight));
  if (!face) return EFI_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < Width * kButtonHeight; ++i) face->Pixels()[i] = kGrey;

  // Zeroed memory leaves HoverHandler and Next null; Append relies on the latter to end the list.
  auto* control = static_cast<ScreenControl*>(PoolAllocZeroed(sizeof(ScreenControl)));
  if (control == nullptr) return EFI_OUT_OF_RESOURCES;
  control->X = X;
  control->Y = Y;
  control->Width = Width;
  control->Height = kButtonHeight;
  control->ClickHandler = RequestExit;
  control->KeyBits = KeyBit::Enter;
  Append(*Context, control);

  const EFI_STATUS status = DrawImage(Context, X, Y, face.Get());
  // Without its face the button must not stay clickable, so the control is unlinked before it is
  // freed. A label failure below is returned with the control still listed.
  if (EFI_ERROR(status)) {
    Unlink(*Context, control);
    PoolFree(control);
    return status;
  }
  return DrawText(Context, X + Width / 2, Y + kButtonLabelTop, &kWhite, &kGrey, TextAlignment::Centre,
                  u"Continue Startup");
}

[[nodiscard]] EFI_STATUS ClearControls(ScreenContext* Context) {
  if (Context == nullptr) return EFI_INVALID_PARAMETER;
  ScreenControl* control = Context->Controls;
  while (control != nullptr) {
    ScreenControl* next = control->Next;
    PoolFree(control);
    control = next;
  }
  Context->Controls = nullptr;
  return EFI_SUCCESS;
}
