/*
 * Answers the forms signal and load requests without showing pages; the stored handler is cleared
 * after unregistering because LibraryTeardown reads the same field.
 */
#include "boot_manager/core/maintenance_entry.h"

#include "boot_manager/core/driver_state.h"

EFI_STATUS EFIAPI InstallMaintenanceForms(EFI_EVENT Event, SignalPointHandler* Handler) {
  UnregisterSignalHandler(gDriverCore.SetupFormsHandler);
  gDriverCore.SetupFormsHandler = nullptr;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MaintenanceLoadFile(EFI_LOAD_FILE_PROTOCOL* This, EFI_DEVICE_PATH_PROTOCOL* FilePath,
                                      BOOLEAN BootPolicy, UINTN* BufferSize, void* Buffer) {
  return EFI_NOT_FOUND;
}
