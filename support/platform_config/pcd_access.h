// Dynamic PCDs through the PI PCD protocol, located on first use and kept. Without the
// protocol every read gives 0 (or null) and every write EFI_NOT_FOUND.
#pragma once

#include "uefi/status.h"

void* PcdGetPointer(const EFI_GUID& TokenSpace, UINTN Token);
UINTN PcdGetSize(const EFI_GUID& TokenSpace, UINTN Token);
UINT32 PcdGet32(const EFI_GUID& TokenSpace, UINTN Token);
UINT64 PcdGet64(const EFI_GUID& TokenSpace, UINTN Token);
EFI_STATUS PcdSet32(const EFI_GUID& TokenSpace, UINTN Token, UINT32 Value);
[[nodiscard]] EFI_STATUS PcdSet64(const EFI_GUID& TokenSpace, UINTN Token, UINT64 Value);
// The token after Token in the token space; 0 starts the walk and 0 ends it.
UINTN PcdNextToken(const EFI_GUID& TokenSpace, UINTN Token);
