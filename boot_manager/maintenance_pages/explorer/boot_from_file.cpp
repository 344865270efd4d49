// BootFromFile: a file chosen in the explorer loaded and started through the platform's
// boot manager services; a failed start always reaches the user, through a platform
// handler of the boot failure signal point or through the boot failure dialog.
#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/signal_points.h"
#include "boot_manager/maintenance_pages/explorer/explorer.h"
#include "support/console/boot_failure_dialog.h"
#include "support/console/console_text_mode.h"
#include "support/memory/pool.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/boot_manager_services.h"
#include "uefi/protocols/explorer_screen.h"
#include "uefi/protocols/simple_text.h"

namespace {

constexpr UINTN kWhiteOnBlack = 0x0F;

// The failure record handed to the boot failure signal point's handlers.
#pragma pack(push, 1)
struct BootFailureContext {
  SignalPointContext Header;  // Size 32; a handler that reported the failure sets Status 1
  UINT64 StartStatus;
  CHAR16* ExitData;
  UINTN ExitDataSize;
};
#pragma pack(pop)
static_assert(sizeof(BootFailureContext) == 32);
constexpr UINT32 kFailureReported = 1;

BootManagerServicesProtocol* BootManagerServices() {
  if (gDriverCore.BootManagerServices != nullptr) return gDriverCore.BootManagerServices;
  return LocateProtocol<BootManagerServicesProtocol>(gDriverCore.BootServices).Interface;
}

ExplorerScreenProtocol* ExplorerScreen() {
  return LocateProtocol<ExplorerScreenProtocol>(gDriverCore.BootServices).Interface;
}

// Tells the platform, and unless a handler took it the user, that the start failed;
// then the explorer's screen component draws its screen afresh. Its status, when there
// is one, becomes the result.
[[nodiscard]] EFI_STATUS ReportStartFailure(EFI_STATUS StartStatus, CHAR16* ExitData, UINTN ExitDataSize) {
  BootFailureContext failure = {};
  failure.Header.Size = sizeof(failure);
  failure.Header.Status = 0;
  failure.StartStatus = StartStatus;
  failure.ExitData = ExitData;
  failure.ExitDataSize = ExitDataSize;
  TriggerSignalPoint(&kBootFailureSignal, &failure.Header);
  if (failure.Header.Status != kFailureReported) ShowBootFailureDialog(&failure, StartStatus);

  ExplorerScreenProtocol* screen = ExplorerScreen();
  if (screen == nullptr) return StartStatus;
  screen->Show(screen);
  ExplorerScreenState state = {};
  screen->GetState(screen, &state);
  state.Flags |= kExplorerScreenRedrawFlags;
  state.ScrollOffset = 0;
  state.SelectedItem = 0;
  screen->SetState(screen, &state);
  return screen->SetWindow(screen, kExplorerScreenWidth, kExplorerScreenHeight);
}

}  // namespace

EFI_STATUS BootFromFile(FileContext* File) {
  BootManagerServicesProtocol* services = BootManagerServices();
  if (File == nullptr || services == nullptr) return EFI_NOT_FOUND;
  EFI_HANDLE image = nullptr;
  EFI_STATUS status =
      services->LoadImage(services, TRUE, nullptr, 0, 1, File->DevicePath, File->FileName, nullptr, 0, &image);
  if (status != EFI_SUCCESS) return status;

  if (ExplorerScreenProtocol* screen = ExplorerScreen()) screen->Hide(screen);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = gDriverCore.SystemTable->ConOut;
  const UINTN savedAttribute = out != nullptr && out->Mode != nullptr ? static_cast<UINTN>(out->Mode->Attribute) : 0;
  if (out != nullptr) {
    out->SetAttribute(out, kWhiteOnBlack);
    out->ClearScreen(out);
  }

  UINTN exitDataSize = 0;
  CHAR16* exitData = nullptr;
  status = services->StartImage(services, image, &exitDataSize, &exitData);
  SetTextModeForScreen();
  if (EFI_ERROR(status)) status = ReportStartFailure(status, exitData, exitDataSize);
  PoolFree(exitData);  // the starter of an image owns its exit data

  if (out != nullptr) out->SetAttribute(out, savedAttribute);
  services->Release(services, image);
  return status;
}
