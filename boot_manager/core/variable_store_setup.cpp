#include "boot_manager/core/variable_store_setup.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/flash_map.h"
#include "boot_manager/core/runtime_registration.h"
#include "hw/hw.h"

namespace {

constexpr UINT8 kZeroId[16] = {};

void EFIAPI OnExitBootServices(EFI_EVENT Event, void* Context) {
  gDriverCore.Variables.AfterExitBootServices = true;
  gDriverCore.BootServices->CloseEvent(Event);
  gDriverCore.Variables.ExitBootServicesEvent = nullptr;
}

}  // namespace

[[nodiscard]] EFI_STATUS SetUpVariableStoreAccess() {
  PlatformVariableAccessState& variables = gDriverCore.Variables;
  // The runtime services copy and the exit-boot-services event are set up even when the
  // flash map names no variable store: the access layer needs both either way.
  variables.RuntimeServices = gDriverCore.RuntimeServices;
  (void)RegisterRuntimeAddress(&variables.RuntimeServices);  // best effort, like every registration
  gDriverCore.BootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnExitBootServices, nullptr,
                                          &EFI_EVENT_GROUP_EXIT_BOOT_SERVICES, &variables.ExitBootServicesEvent);

  UINT64 size = 0;
  FlashMapFindRegionById(kZeroId, &variables.ZeroIdRegion, &size);
  UINT64 volume = 0;
  if (EFI_ERROR(FlashMapGetRegion(&kFlashRegionVariableStore, &volume, &size)) || volume == 0) return EFI_NOT_FOUND;
  variables.VariableStoreStart = volume + MmioRead16(volume + kFirmwareVolumeHeaderLengthOffset);
  (void)RegisterRuntimeAddress(&variables.ZeroIdRegion);  // best effort, like every registration
  (void)RegisterRuntimeAddress(&variables.VariableStoreStart);
  return EFI_SUCCESS;
}
