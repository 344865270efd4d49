#include "update_progress/application.h"

#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/simple_text.h"
#include "update_progress/drawing/controls.h"
#include "update_progress/drawing/screen_mode.h"
#include "update_progress/images/images.h"
#include "update_progress/main_loop.h"
#include "update_progress/pages.h"
#include "update_progress/report_progress.h"
#include "update_progress/update_progress_state.h"

namespace {

EFI_BOOT_SERVICES* BootServices() { return gSupportServices.BootServices; }
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConsoleOut() { return gSupportServices.SystemTable->ConOut; }

void PrintLocateFailed() { ConsoleOut()->OutputString(ConsoleOut(), kLocateFailedMessage); }

// The graphics output of the console, switched to 1024 x 768 when it has that mode.
[[nodiscard]] EFI_STATUS OpenGraphics(UpdateProgressState& App) {
  ScreenContext& screen = App.Screen;
  const auto graphics =
      HandleProtocol<EFI_GRAPHICS_OUTPUT_PROTOCOL>(BootServices(), gSupportServices.SystemTable->ConsoleOutHandle);
  screen.Graphics = graphics.Interface;
  const EFI_STATUS status = graphics.Status;
  if (EFI_ERROR(status)) {
    PrintLocateFailed();
    return status;
  }
  App.SavedMode = screen.Graphics->Mode->Mode;
  SelectScreenMode(screen.Graphics);
  return EFI_SUCCESS;
}

// The console input's pointer or, failing that, the first pointer device that answers.
[[nodiscard]] EFI_STATUS OpenPointer(ScreenContext& Screen) {
  EFI_HANDLE consoleIn = gSupportServices.SystemTable->ConsoleInHandle;
  auto pointer = HandleProtocol<EFI_SIMPLE_POINTER_PROTOCOL>(BootServices(), consoleIn);
  Screen.Pointer = pointer.Interface;
  if (pointer.Succeeded()) return pointer.Status;
  const HandleBuffer handles = HandleBuffer::Carrying<EFI_SIMPLE_POINTER_PROTOCOL>(BootServices());
  if (EFI_ERROR(handles.Status())) {
    PrintLocateFailed();
    return handles.Status();
  }
  EFI_STATUS status = EFI_NOT_FOUND;
  for (EFI_HANDLE handle : handles) {
    pointer = HandleProtocol<EFI_SIMPLE_POINTER_PROTOCOL>(BootServices(), handle);
    Screen.Pointer = pointer.Interface;
    status = pointer.Status;
    if (pointer.Succeeded()) return status;
    PrintLocateFailed();
  }
  return status;
}

// Graphics, pointer, font and back buffer; then the initializing page.
[[nodiscard]] EFI_STATUS PrepareScreen(UpdateProgressState& App) {
  ScreenContext& screen = App.Screen;
  EFI_STATUS status = OpenGraphics(App);
  if (EFI_ERROR(status)) return status;
  const UINT32 width = screen.Graphics->Mode->Info->HorizontalResolution;
  const UINT32 height = screen.Graphics->Mode->Info->VerticalResolution;

  status = OpenPointer(screen);
  if (EFI_ERROR(status)) return status;
  const auto font = LocateProtocol<EFI_HII_FONT_PROTOCOL>(BootServices());
  screen.Font = font.Interface;
  status = font.Status;
  if (EFI_ERROR(status)) {
    PrintLocateFailed();
    return status;
  }

  screen.PointerImage = gUpdatePointer.Image();
  screen.BackBuffer = AllocateRawImage(width, height);
  if (screen.BackBuffer == nullptr) return EFI_UNSUPPORTED;
  screen.Logo = ExpandUpdateLogo();
  if (screen.Logo == nullptr) return EFI_UNSUPPORTED;
  screen.PointerX = width / 2;
  screen.PointerY = height / 2;
  return DrawInitializingPage(screen);
}

[[nodiscard]] EFI_STATUS Exit(UpdateProgressState& App, EFI_HANDLE ImageHandle, EFI_STATUS Status) {
  ScreenContext& screen = App.Screen;
  if (screen.Graphics != nullptr) screen.Graphics->SetMode(screen.Graphics, App.SavedMode);
  ConsoleOut()->EnableCursor(ConsoleOut(), TRUE);
  (void)ClearControls(&screen);  // leaving: the exit status is the one reported
  PoolFree(screen.BackBuffer);
  screen.BackBuffer = nullptr;
  PoolFree(screen.Logo);
  screen.Logo = nullptr;
  App.ActiveScreen = nullptr;
  BootServices()->UninstallMultipleProtocolInterfaces(ImageHandle, &ProgressReportProtocol::kGuid,
                                                      &gProgressReportInterface, nullptr);
  return Status;
}

}  // namespace

[[nodiscard]] EFI_STATUS RunUpdateProgress(EFI_HANDLE ImageHandle) {
  UpdateProgressState& app = gUpdateProgress;
  const auto provider = LocateProtocol<UpdateProviderProtocol>(BootServices());
  app.Provider = provider.Interface;
  EFI_STATUS status = provider.Status;
  if (EFI_ERROR(status)) {
    PrintLocateFailed();
    return status;
  }
  ConsoleOut()->EnableCursor(ConsoleOut(), FALSE);

  app.Screen = {};
  app.ActiveScreen = &app.Screen;

  if (!LocateProtocol<ProgressReportProtocol>(BootServices()).Succeeded()) {
    EFI_HANDLE handle = ImageHandle;
    status = BootServices()->InstallProtocolInterface(&handle, &ProgressReportProtocol::kGuid, EFI_NATIVE_INTERFACE,
                                                      &gProgressReportInterface);
    if (EFI_ERROR(status)) return status;
  }

  status = PrepareScreen(app);
  if (EFI_ERROR(status)) return Exit(app, ImageHandle, status);
  app.Screen.UpdatePending = 1;
  return Exit(app, ImageHandle, RunMainLoop(app));
}
