// SignalConsoleModeChange: ConsoleModeChangedProtocol taken off every handle and
// installed anew, so that whoever waits for it hears of the change.
#include "support/console/console_text_mode.h"
#include "support/services.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/console_control.h"

void SignalConsoleModeChange() {
  EFI_BOOT_SERVICES* bs = gSupportServices.BootServices;
  {  // the handle list goes before the marker is installed anew
    const HandleBuffer handles = HandleBuffer::Locate(bs, ByProtocol, &kConsoleModeChangedProtocolGuid);
    for (EFI_HANDLE handle : handles) {
      const auto marker = HandleProtocol<void>(bs, handle, kConsoleModeChangedProtocolGuid);
      if (!marker.Succeeded()) continue;
      bs->UninstallProtocolInterface(handle, &kConsoleModeChangedProtocolGuid, marker.Interface);
    }
  }
  EFI_HANDLE handle = nullptr;
  bs->InstallProtocolInterface(&handle, &kConsoleModeChangedProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
}
