#include "boot_manager/maintenance_pages/session/session_start.h"

#include "boot_manager/core/driver_state.h"
#include "support/memory/pool.h"
#include "uefi/pi/dxe_services.h"

void ConnectAllControllersOnce() {
  if (gDriverCore.ControllersConnected || gDriverCore.BootServices == nullptr) return;
  // Connecting can make drivers dispatchable (an option ROM, a newly found volume);
  // connect again as long as the dispatcher started something.
  do {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (EFI_ERROR(gDriverCore.BootServices->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) break;
    PoolPtr<EFI_HANDLE> owner(handles);
    for (UINTN i = 0; i < count; ++i) gDriverCore.BootServices->ConnectController(handles[i], nullptr, nullptr, TRUE);
  } while (gDriverCore.DxeServices != nullptr && !EFI_ERROR(gDriverCore.DxeServices->Dispatch()));
  gDriverCore.ControllersConnected = true;
}
