// The handle through which the platform's boot manager opens the driver's pages: a
// 24-byte hardware vendor device path and an EFI_LOAD_FILE_PROTOCOL.
#pragma once

#include "platform_records/load_file_entry_path.h"
#include "uefi/protocols/load_file.h"

extern constinit LoadFileEntryDevicePath gLoadFileEntryDevicePath;
extern constinit EFI_LOAD_FILE_PROTOCOL gMaintenanceLoadFile;

// InstallMultipleProtocolInterfaces on a new handle (kept in the driver state).
[[nodiscard]] EFI_STATUS InstallLoadFileHandle();
