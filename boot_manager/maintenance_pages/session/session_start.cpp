#include "boot_manager/maintenance_pages/session/session_start.h"

#include "boot_manager/core/driver_state.h"
#include "uefi/handle_buffer.h"
#include "uefi/pi/dxe_services.h"

void ConnectAllControllersOnce() {
  if (gDriverCore.ControllersConnected || gDriverCore.BootServices == nullptr) return;
  // Connecting can make drivers dispatchable (an option ROM, a newly found volume);
  // connect again as long as the dispatcher started something.
  do {
    const HandleBuffer handles = HandleBuffer::Locate(gDriverCore.BootServices, AllHandles, nullptr);
    if (EFI_ERROR(handles.Status())) break;
    for (EFI_HANDLE handle : handles) gDriverCore.BootServices->ConnectController(handle, nullptr, nullptr, TRUE);
  } while (gDriverCore.DxeServices != nullptr && !EFI_ERROR(gDriverCore.DxeServices->Dispatch()));
  gDriverCore.ControllersConnected = true;
}
