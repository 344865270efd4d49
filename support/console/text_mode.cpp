// SetTextModeForScreen: the console's text mode chosen so that its character grid
// covers the screen resolution, after a graphical phase.
#include "support/console/console_text_mode.h"
#include "support/services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/console_control.h"
#include "uefi/protocols/simple_text.h"
#include "uefi/protocols/uga_draw.h"

namespace {

constexpr UINTN kFallbackColumns = 128;
constexpr UINTN kFallbackRows = 40;
constexpr UINTN kFirstScreenMode = 2;  // modes 0 and 1 are the standard 80 x 25 and 80 x 50

template <typename P>
bool HandleHas(EFI_HANDLE Handle) {
  return Handle != nullptr && HandleProtocol<P>(gSupportServices.BootServices, Handle).Succeeded();
}

// The first text mode at or after First with that grid; false when there is none.
bool FindTextMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* Out, UINTN First, UINTN Columns, UINTN Rows, UINTN* Mode) {
  const UINTN maxMode = Out->Mode != nullptr && Out->Mode->MaxMode > 0 ? static_cast<UINTN>(Out->Mode->MaxMode) : 0;
  for (UINTN mode = First; mode < maxMode; ++mode) {
    UINTN columns = 0, rows = 0;
    if (EFI_ERROR(Out->QueryMode(Out, mode, &columns, &rows))) continue;
    if (columns == Columns && rows == Rows) {
      *Mode = mode;
      return true;
    }
  }
  return false;
}

}  // namespace

EFI_STATUS SetTextModeForScreen() {
  EFI_SYSTEM_TABLE* st = gSupportServices.SystemTable;
  EFI_HANDLE console = st->ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = st->ConOut;
  if (out == nullptr ||
      (!HandleHas<EFI_GRAPHICS_OUTPUT_PROTOCOL>(console) && !HandleHas<EFI_UGA_DRAW_PROTOCOL>(console))) {
    SignalConsoleModeChange();
    return EFI_UNSUPPORTED;
  }

  auto* consoleControl = LocateProtocol<ConsoleControlProtocol>(gSupportServices.BootServices).Interface;
  if (consoleControl != nullptr) consoleControl->SetScreenMode(consoleControl, kConsoleScreenText);

  // The resolution's failure is the result; otherwise the last mode change's status.
  UINT32 width = 0, height = 0;
  const EFI_STATUS resolution = ResolveConsoleResolution(console, &width, &height);
  EFI_STATUS modeStatus = EFI_NOT_FOUND;
  bool set = false;
  if (!EFI_ERROR(resolution)) {
    UINTN mode = 0;
    if (FindTextMode(out, kFirstScreenMode, width / kGlyphWidth, height / kGlyphHeight, &mode)) {
      modeStatus = out->SetMode(out, mode);
      set = !EFI_ERROR(modeStatus);
    } else {
      modeStatus = out->SetMode(out, 0);
      set = true;
    }
  }
  if (!set) {
    UINTN mode = 0;
    modeStatus = FindTextMode(out, 0, kFallbackColumns, kFallbackRows, &mode) ? out->SetMode(out, mode) : EFI_NOT_FOUND;
    if (EFI_ERROR(modeStatus)) modeStatus = out->SetMode(out, 0);
  }

  if (consoleControl == nullptr) out->ClearScreen(out);
  out->EnableCursor(out, TRUE);
  SignalConsoleModeChange();
  return EFI_ERROR(resolution) ? resolution : modeStatus;
}
