/*
 * Declares the application's entry point with C linkage, so its name stays unmangled.
 */
#pragma once

#include "uefi/tables.h"

extern "C" EFI_STATUS EFIAPI UpdateProgressEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
