// Making sure a boot option exists for a device path with a given description.
#pragma once

#include "uefi/device_path.h"
#include "uefi/status.h"

// Renames the option in BootOrder that already names DevicePath (same path bytes, or the
// same partition and file name), or creates a new Boot#### and inserts its number in
// BootOrder at the position the platform's order policy gives.
[[nodiscard]] EFI_STATUS RegisterBootOption(const EFI_DEVICE_PATH_PROTOCOL* DevicePath, const CHAR16* Description,
                                            const void* OptionalData, UINT32 OptionalDataSize);
