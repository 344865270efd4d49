// Plain memory operations: overlapping copies allowed, fills with a byte or a 16-, 32-
// or 64-bit pattern, byte-wise comparison.
#pragma once

#include "uefi/base_types.h"

void CopyBytes(void* Destination, const void* Source, UINTN Length);
void ZeroBytes(void* Buffer, UINTN Length);
void FillBytes(void* Buffer, UINTN Length, UINT8 Value);
void Fill16(void* Buffer, UINTN Count, UINT16 Value);
void Fill32(void* Buffer, UINTN Count, UINT32 Value);
void Fill64(void* Buffer, UINTN Count, UINT64 Value);
INTN CompareBytes(const void* Left, const void* Right, UINTN Length);
