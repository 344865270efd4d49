// Entry point of the Selvane driver: library initialisation, the setup-forms handler,
// and the load-file handle. Everything else happens later, in the notifications,
// signal point handlers and protocol calls these set up.
#include "boot_manager/entry/driver_entry.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/library_init.h"
#include "boot_manager/core/signal_points.h"
#include "boot_manager/entry/load_file_handle.h"
#include "boot_manager/entry/maintenance_entry.h"

[[nodiscard]] EFI_STATUS EFIAPI SelvaneEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  LibraryInitialize(ImageHandle, SystemTable);

  // A signal point raised before this registration answers kSignalPointAlreadyRaised,
  // a warning: the forms wait for its next raise.
  EFI_STATUS status = RegisterSignalHandler(&kSetupFormsSignal, kSetupFormsPriority, InstallMaintenanceForms,
                                            &gDriverCore.SetupFormsHandler);
  if (!EFI_ERROR(status)) status = InstallLoadFileHandle();
  if (EFI_ERROR(status)) LibraryTeardown();
  return status;
}
