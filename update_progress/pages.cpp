#include "update_progress/pages.h"

#include "update_progress/drawing/blits.h"
#include "update_progress/drawing/colours.h"
#include "update_progress/drawing/controls.h"
#include "update_progress/drawing/pointer.h"
#include "update_progress/drawing/text.h"

namespace {

// Texts are drawn left-aligned, black on white unless given otherwise; their results
// are not checked (a clipped line still leaves the page usable).
void DrawLine(ScreenContext& Screen, Point At, const CHAR16* Text, const ScreenPixel& Colour = kBlack) {
  (void)DrawText(&Screen, At.X, At.Y, &Colour, &kWhite, TextAlignment::Left, u"%s", Text);
}

void DrawMessage(ScreenContext& Screen, const PageLayout& Layout) {
  if (Screen.Message != nullptr) DrawLine(Screen, Layout.Message(), Screen.Message);
}

// White page, the strip in the logo's first colour, the logo and the title.
[[nodiscard]] EFI_STATUS DrawPageFrame(ScreenContext& Screen, const PageLayout& Layout) {
  EFI_STATUS status = ClearControls(&Screen);
  if (!EFI_ERROR(status)) status = PaintBackground(&Screen);
  if (EFI_ERROR(status)) return status;
  const ScreenPixel stripColour = Screen.Logo->Pixels()[0];
  status = FillRectangle(&Screen, 0, 0, Layout.LogoWidth, Layout.Height, &stripColour);
  if (!EFI_ERROR(status)) status = DrawImage(&Screen, 0, 0, Screen.Logo);
  if (EFI_ERROR(status)) return status;
  const Point title = Layout.Title();
  DrawLargeText(&Screen, title.X, title.Y, &kBlack, &kWhite, TextAlignment::Centre, u"Device Firmware Update Progress");
  return EFI_SUCCESS;
}

}  // namespace

// Reads through BackBuffer and Logo, so both must be set before a page is drawn.
PageLayout LayoutOf(const ScreenContext& Screen) {
  return {Screen.BackBuffer->Width, Screen.BackBuffer->Height, Screen.Logo->Width};
}

[[nodiscard]] EFI_STATUS DrawInitializingPage(ScreenContext& Screen) {
  const PageLayout layout = LayoutOf(Screen);
  EFI_STATUS status = DrawPageFrame(Screen, layout);
  if (EFI_ERROR(status)) return status;
  const Point at = layout.Initializing();
  (void)DrawText(&Screen, at.X, at.Y, &kBlack, &kWhite, TextAlignment::Centre, u"Initializing...");  // see DrawLine
  return CaptureScreen(&Screen);
}

EFI_STATUS DrawProgressPage(ScreenContext& Screen) {
  const PageLayout layout = LayoutOf(Screen);
  EFI_STATUS status = DrawPageFrame(Screen, layout);
  if (EFI_ERROR(status)) return status;
  DrawMessage(Screen, layout);
  DrawLine(Screen, layout.Warning(),
           u"Do not shut down or remove external power from your computer during the process.", kRed);
  const Point bar = layout.Bar();
  // On a 1024 x 768 screen the track starts at x 512, y 582 (768 / 2 + 198) and ends before x 812.
  // ReportProgress fills it from the same Bar() point.
  status = FillRectangle(&Screen, bar.X, bar.Y, kBarWidth, kBarHeight, &kTrack);
  if (EFI_ERROR(status)) return status;
  return CaptureScreen(&Screen);
}

EFI_STATUS DrawCompletedPage(ScreenContext& Screen) {
  const PageLayout layout = LayoutOf(Screen);
  EFI_STATUS status = DrawPageFrame(Screen, layout);
  if (EFI_ERROR(status)) return status;
  DrawMessage(Screen, layout);
  DrawLine(Screen, layout.Warning(),
           u"Upon restarting. The screen may be blank for a few minutes and various LED lights may flash.", kRed);
  DrawLine(Screen, layout.SecondNotice(), u"Please do not attempt to interrupt or power down during this time.", kRed);
  const Point button = layout.Button();
  AddButton(&Screen, button.X, button.Y, layout.ButtonWidth());
  status = CaptureScreen(&Screen);
  if (EFI_ERROR(status)) return status;
  return DrawPointer(&Screen);
}
