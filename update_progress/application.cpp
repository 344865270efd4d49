#include "update_progress/application.h"

#include "support/memory/pool.h"
#include "support/services.h"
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

template <typename T>
EFI_STATUS HandleProtocolAs(EFI_HANDLE Handle, const EFI_GUID& Protocol, T*& Interface) {
  void* found = nullptr;
  const EFI_STATUS status = BootServices()->HandleProtocol(Handle, &Protocol, &found);
  Interface = EFI_ERROR(status) ? nullptr : static_cast<T*>(found);
  return status;
}

template <typename T>
EFI_STATUS LocateProtocolAs(const EFI_GUID& Protocol, T*& Interface) {
  void* found = nullptr;
  const EFI_STATUS status = BootServices()->LocateProtocol(&Protocol, nullptr, &found);
  Interface = EFI_ERROR(status) ? nullptr : static_cast<T*>(found);
  return status;
}

// The graphics output of the console, switched to 1024 x 768 when it has that mode.
EFI_STATUS OpenGraphics(UpdateProgressState& App) {
  ScreenContext& screen = App.Screen;
  const EFI_STATUS status = HandleProtocolAs(gSupportServices.SystemTable->ConsoleOutHandle,
                                             EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, screen.Graphics);
  if (EFI_ERROR(status)) {
    PrintLocateFailed();
    return status;
  }
  App.SavedMode = screen.Graphics->Mode->Mode;
  SelectScreenMode(screen.Graphics);
  return EFI_SUCCESS;
}

// The console input's pointer or, failing that, the first pointer device that answers.
EFI_STATUS OpenPointer(ScreenContext& Screen) {
  EFI_STATUS status = HandleProtocolAs(gSupportServices.SystemTable->ConsoleInHandle,
                                       EFI_SIMPLE_POINTER_PROTOCOL_GUID, Screen.Pointer);
  if (!EFI_ERROR(status)) return status;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  status = BootServices()->LocateHandleBuffer(ByProtocol, &EFI_SIMPLE_POINTER_PROTOCOL_GUID, nullptr, &count,
                                              &handles);
  if (EFI_ERROR(status)) {
    PrintLocateFailed();
    return status;
  }
  PoolPtr<EFI_HANDLE> owner(handles);
  status = EFI_NOT_FOUND;
  for (UINTN i = 0; i < count; ++i) {
    status = HandleProtocolAs(handles[i], EFI_SIMPLE_POINTER_PROTOCOL_GUID, Screen.Pointer);
    if (!EFI_ERROR(status)) return status;
    PrintLocateFailed();
  }
  return status;
}

// Graphics, pointer, font and back buffer; then the initializing page.
EFI_STATUS PrepareScreen(UpdateProgressState& App) {
  ScreenContext& screen = App.Screen;
  EFI_STATUS status = OpenGraphics(App);
  if (EFI_ERROR(status)) return status;
  const UINT32 width = screen.Graphics->Mode->Info->HorizontalResolution;
  const UINT32 height = screen.Graphics->Mode->Info->VerticalResolution;

  status = OpenPointer(screen);
  if (EFI_ERROR(status)) return status;
  status = LocateProtocolAs(EFI_HII_FONT_PROTOCOL_GUID, screen.Font);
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

EFI_STATUS Exit(UpdateProgressState& App, EFI_HANDLE ImageHandle, EFI_STATUS Status) {
  ScreenContext& screen = App.Screen;
  if (screen.Graphics != nullptr) screen.Graphics->SetMode(screen.Graphics, App.SavedMode);
  ConsoleOut()->EnableCursor(ConsoleOut(), TRUE);
  ClearControls(&screen);
  PoolFree(screen.BackBuffer);
  screen.BackBuffer = nullptr;
  PoolFree(screen.Logo);
  screen.Logo = nullptr;
  App.ActiveScreen = nullptr;
  BootServices()->UninstallMultipleProtocolInterfaces(ImageHandle, &PROGRESS_REPORT_PROTOCOL_GUID,
                                                      &gProgressReportInterface, nullptr);
  return Status;
}

}  // namespace

EFI_STATUS RunUpdateProgress(EFI_HANDLE ImageHandle) {
  UpdateProgressState& app = gUpdateProgress;
  EFI_STATUS status = LocateProtocolAs(UPDATE_PROVIDER_PROTOCOL_GUID, app.Provider);
  if (EFI_ERROR(status)) {
    PrintLocateFailed();
    return status;
  }
  ConsoleOut()->EnableCursor(ConsoleOut(), FALSE);

  app.Screen = {};
  app.ActiveScreen = &app.Screen;

  void* existing = nullptr;
  if (EFI_ERROR(BootServices()->LocateProtocol(&PROGRESS_REPORT_PROTOCOL_GUID, nullptr, &existing))) {
    EFI_HANDLE handle = ImageHandle;
    status = BootServices()->InstallProtocolInterface(&handle, &PROGRESS_REPORT_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                                      &gProgressReportInterface);
    if (EFI_ERROR(status)) return status;
  }

  status = PrepareScreen(app);
  if (EFI_ERROR(status)) return Exit(app, ImageHandle, status);
  app.Screen.UpdatePending = 1;
  return Exit(app, ImageHandle, RunMainLoop(app));
}
