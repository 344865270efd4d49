// The memory probe: a test image that looks at the memory the platform gave it and
// prints what it finds on the console, one finding a line:
//
//   MemoryProbe: ImageCodeType EfiLoaderCode, ImageDataType EfiLoaderData
//     image in EfiLoaderCode memory: yes
//     entry point in EfiLoaderCode memory: yes
//     3000-byte pool block in EfiLoaderData memory: yes
//     map key changed by AllocatePool: yes
//     map key changed by FreePool: yes
//
// "Memory of a type" is a descriptor of that type in GetMemoryMap's map that holds the
// whole range.
#pragma once

#include "uefi/tables.h"

// The PE images' entry point.
extern "C" EFI_STATUS EFIAPI MemoryProbeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);

// The probe itself; `entry` is the address the platform started the image at.
EFI_STATUS RunMemoryProbe(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable, const void* entry);
