// Test images that stand in for a boot option driver's load-file entry and misbehave
// inside LoadFile, so that the platform's boot manager phase meets image code that
// ends the run: each installs EFI_LOAD_FILE_PROTOCOL on a new handle whose device path
// is the boot maintenance load-file path (a hardware vendor node and the end node).
//   FaultingLoadFile: LoadFile runs an invalid instruction.
//   ResettingLoadFile: LoadFile asks for a cold reset.
#pragma once

#include "uefi/tables.h"

extern "C" EFI_STATUS EFIAPI FaultingLoadFileEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
extern "C" EFI_STATUS EFIAPI ResettingLoadFileEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
