#include "update_progress/report_progress.h"

#include "update_progress/drawing/blits.h"
#include "update_progress/drawing/colours.h"
#include "update_progress/drawing/text.h"
#include "update_progress/pages.h"
#include "update_progress/update_progress_state.h"

constinit ProgressReportProtocol gProgressReportInterface = {ReportProgress};

[[nodiscard]] EFI_STATUS EFIAPI ReportProgress(UINT32 Percent) {
  ScreenContext* screen = gUpdateProgress.ActiveScreen;
  if (screen == nullptr || screen->BackBuffer == nullptr || screen->Logo == nullptr) return EFI_NOT_READY;
  // The bar has room for 100 percent; larger values show as a full bar.
  if (Percent > 100) Percent = 100;

  const PageLayout layout = LayoutOf(*screen);
  const Point label = layout.ProgressLabel();
  // As on the pages, a clipped text still leaves the progress readable.
  (void)DrawText(screen, label.X, label.Y, &kBlack, &kWhite, TextAlignment::Left, u"Write device firmware Image");
  const Point percentage = layout.Percentage();
  (void)DrawText(screen, percentage.X, percentage.Y, &kBlack, &kWhite, TextAlignment::Left, u"Progress %3d%%", Percent);
  const Point bar = layout.Bar();
  return FillRectangle(screen, bar.X, bar.Y, kBarPixelsPerPercent * Percent, kBarHeight, &kBarBlue);
}
