#include "boot_manager/core/session_start.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/enumeration/enumerate_all_boot_options.h"
#include "support/memory/pool.h"

void ConnectAllControllersOnce() {
  if (gDriverCore.ControllersConnected || gDriverCore.BootServices == nullptr) return;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  if (EFI_ERROR(gDriverCore.BootServices->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) return;
  PoolPtr<EFI_HANDLE> owner(handles);
  for (UINTN i = 0; i < count; ++i) gDriverCore.BootServices->ConnectController(handles[i], nullptr, nullptr, TRUE);
  gDriverCore.ControllersConnected = true;
}

EFI_STATUS StartMaintenanceSession() {
  ConnectAllControllersOnce();
  return EnumerateAllBootOptions();
}
