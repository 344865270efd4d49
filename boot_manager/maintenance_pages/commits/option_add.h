// Adding a boot option (from the file explorer) or a driver option (from the file
// explorer or the "Modify Driver Option Description" page): a new Boot####/Driver####
// for the device path in WorkLoadContext, appended to the order variable. Either both
// variables are written or neither is.
#pragma once

#include "boot_manager/maintenance_pages/session/maintenance_context.h"
#include "uefi/status.h"

// Description and OptionalData are the caller's UTF-16 text buffers of DescriptionSize
// and OptionalDataSize bytes, at any alignment (the varstores are packed); a text
// without a terminator inside its buffer is cut at the buffer's last character. An empty description becomes the variable's name, for
// example "Boot0003"; optional text is stored with its terminator after the file path
// list, none when it is empty. On success the first character of both texts is cleared,
// so the next page starts empty. Errors: EFI_INVALID_PARAMETER without a device path,
// EFI_OUT_OF_RESOURCES without a free number or pool, or the status of a failed write
// (then nothing stays written).
[[nodiscard]] EFI_STATUS AddBootOption(MaintenanceContext* Context, void* Description, UINTN DescriptionSize,
                                       void* OptionalData, UINTN OptionalDataSize);
// The same for Driver####/DriverOrder; the option's Attributes are LOAD_OPTION_ACTIVE,
// with LOAD_OPTION_FORCE_RECONNECT when Reconnect is set.
[[nodiscard]] EFI_STATUS AddDriverOption(MaintenanceContext* Context, void* Description, UINTN DescriptionSize,
                                         void* OptionalData, UINTN OptionalDataSize, UINT8 Reconnect);
