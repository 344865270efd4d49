// Entry point of the SettingSync driver: the start-up steps, then the main step,
// whose status is the driver's (an error makes the DXE core unload it).
#include "setting_sync/setting_sync_entry.h"

#include "setting_sync/main_step.h"
#include "setting_sync/startup.h"

[[nodiscard]] EFI_STATUS EFIAPI SettingSyncEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  RunStartupSteps(SystemTable);
  return RunMainStep();
}
