// SignalConsoleModeChange: ConsoleModeChangedProtocol taken off every handle and
// installed anew, so that whoever waits for it hears of the change.
#include "support/console/console_text_mode.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/protocols/console_control.h"

void SignalConsoleModeChange() {
  EFI_BOOT_SERVICES* bs = gSupportServices.BootServices;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  if (!EFI_ERROR(bs->LocateHandleBuffer(ByProtocol, &kConsoleModeChangedProtocolGuid, nullptr, &count, &handles))) {
    PoolPtr<EFI_HANDLE> owner(handles);
    for (UINTN i = 0; i < count; ++i) {
      void* interface = nullptr;
      if (EFI_ERROR(bs->HandleProtocol(handles[i], &kConsoleModeChangedProtocolGuid, &interface))) continue;
      bs->UninstallProtocolInterface(handles[i], &kConsoleModeChangedProtocolGuid, interface);
    }
  }
  EFI_HANDLE handle = nullptr;
  bs->InstallProtocolInterface(&handle, &kConsoleModeChangedProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
}
