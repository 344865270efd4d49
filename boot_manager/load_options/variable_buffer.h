// Whole-variable reads into new pool (the two-call GetVariable pattern).
#pragma once

#include "uefi/base_types.h"
#include "uefi/status.h"

// A zero-initialised pool copy of the variable, or null. *Size receives the data size
// (0 when there is no buffer, also for a missing variable).
void* ReadVariableToBuffer(const CHAR16* Name, const EFI_GUID* VendorGuid, UINTN* Size);

// The same read for callers that need the status rather than the size. *Data is null
// unless EFI_SUCCESS is returned.
[[nodiscard]] EFI_STATUS GetVariableToBuffer(const CHAR16* Name, const EFI_GUID* VendorGuid, void** Data);
