// Entry point of the Selvane driver.
#include "boot_manager/core/driver_entry.h"

#include "support/services.h"

EFI_STATUS EFIAPI SelvaneEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  SupportInitialize(ImageHandle, SystemTable);
  return EFI_SUCCESS;
}
