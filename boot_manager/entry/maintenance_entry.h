// The driver's two ways into the boot maintenance pages: the setup-forms signal point
// handler that installs the forms, and the LoadFile member of the load-file handle.
// The handler removes its own registration (so it runs once), allocates the
// MaintenanceContext, installs a configuration access handle for each formset and
// registers the two package lists for them. LoadFile starts a session, builds the file
// explorer's list of file systems and shows it with SendForm, ends the session and
// always answers EFI_NOT_FOUND, so the platform's boot manager goes on with its next
// option; a reset the browser asks for is recorded in BootManagerSharedState, not
// performed.
#pragma once

#include "boot_manager/core/signal_points.h"
#include "uefi/protocols/load_file.h"

[[nodiscard]] EFI_STATUS EFIAPI InstallMaintenanceForms(EFI_EVENT Event, SignalPointHandler* Handler);
[[nodiscard]] EFI_STATUS EFIAPI MaintenanceLoadFile(EFI_LOAD_FILE_PROTOCOL* This, EFI_DEVICE_PATH_PROTOCOL* FilePath,
                                                    BOOLEAN BootPolicy, UINTN* BufferSize, void* Buffer);
