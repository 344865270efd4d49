// The steps of the enumeration that belong to the grouped (virtual) and physical boot
// order policy, each at its place in the sequence; the conversions are in the files beside it.
#pragma once

#include "uefi/base_types.h"

// Brings PhysicalBootOrder in step with BootOrder (full enumeration, first part).
// False when the physical order could not be brought in step (out of pool).
bool SyncPhysicalBootOrderWithBootOrder();
// Installs the virtual-order marker when BootOrder holds a group number.
void CheckBootOrderForGroups();
// Rebuilds the grouped BootOrder and installs the virtual-order marker again.
void RebuildGroupedBootOrderStep();

// Group option numbers, kept by the validation without a look.
inline constexpr UINT16 kFirstGroupOption = 0x2001;
inline constexpr UINT16 kLastGroupOption = 0x2004;
inline bool IsGroupOptionNumber(UINT16 Number) { return Number >= kFirstGroupOption && Number <= kLastGroupOption; }
