// The progress callback: redraws the bar and its two lines of text on the running
// screen. The provider calls it during the update; other code reaches it through the
// progress report protocol while the application runs.
#pragma once

#include "uefi/protocols/progress_report.h"

// EFI_NOT_READY when no update screen is showing; otherwise the status of the bar drawing.
[[nodiscard]] EFI_STATUS EFIAPI ReportProgress(UINT32 Percent);

extern constinit ProgressReportProtocol gProgressReportInterface;
