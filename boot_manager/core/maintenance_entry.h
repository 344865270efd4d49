// The driver's two ways into the boot maintenance pages: the setup-forms signal point
// handler that installs the forms, and the LoadFile member of the load-file handle.
// Until the pages are built, the handler only removes its own registration (so it runs
// once) and LoadFile answers EFI_NOT_FOUND, which is what both do when there is
// nothing more to do.
#pragma once

#include "boot_manager/core/signal_points.h"
#include "uefi/protocols/load_file.h"

EFI_STATUS EFIAPI InstallMaintenanceForms(EFI_EVENT Event, SignalPointHandler* Handler);
EFI_STATUS EFIAPI MaintenanceLoadFile(EFI_LOAD_FILE_PROTOCOL* This, EFI_DEVICE_PATH_PROTOCOL* FilePath,
                                      BOOLEAN BootPolicy, UINTN* BufferSize, void* Buffer);
