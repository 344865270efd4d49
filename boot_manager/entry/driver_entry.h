#pragma once

#include "uefi/tables.h"

extern "C" EFI_STATUS EFIAPI SelvaneEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
