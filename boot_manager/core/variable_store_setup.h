// Library initialisation step for the platform variable access: the variable store's
// place in flash (from the flash map), the driver's runtime services copy, and the
// exit-boot-services event after which the access layer stops allocating.
#pragma once

#include "uefi/status.h"

// Offset of the 16-bit header length in a firmware volume header.
inline constexpr UINT64 kFirmwareVolumeHeaderLengthOffset = 0x30;

[[nodiscard]] EFI_STATUS SetUpVariableStoreAccess();
