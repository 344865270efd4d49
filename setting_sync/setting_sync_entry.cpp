// Entry point of the SettingSync driver.
#include "setting_sync/setting_sync_entry.h"

EFI_STATUS EFIAPI SettingSyncEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (void)ImageHandle;
  (void)SystemTable;
  return EFI_SUCCESS;
}
