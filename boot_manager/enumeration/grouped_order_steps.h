// The steps of the enumeration that belong to the grouped (virtual) and physical boot
// order policy, each at its place in the sequence; the conversions are in grouped_order/.
#pragma once

#include "uefi/base_types.h"

// Keeps the fixed group options (numbers 0x2001 to 0x2004) in step with the settings.
void MaintainFixedGroupOptions();
// Brings PhysicalBootOrder in step with BootOrder (full enumeration, first part).
// False when the physical order could not be brought in step (out of pool).
bool SyncPhysicalBootOrderWithBootOrder();
// Installs the virtual-order marker when BootOrder holds a group number.
void CheckBootOrderForGroups();
// Whether the virtual-order marker is installed.
bool VirtualOrderMarkerInstalled();
// Rebuilds the grouped BootOrder and installs the virtual-order marker again.
void RebuildGroupedBootOrderStep();
// Updates PhysicalBootOrder from BootOrder at the end of every run.
void UpdatePhysicalBootOrderFromBootOrder();
// Orders a BootOrder copy with UEFI options first (legacy ones first when LegacyFirst).
void PartitionEfiAndLegacyOptions(UINT16* OrderList, UINTN Count, bool LegacyFirst);

// Group option numbers, kept by the validation without a look.
inline constexpr UINT16 kFirstGroupOption = 0x2001;
inline constexpr UINT16 kLastGroupOption = 0x2004;
inline bool IsGroupOptionNumber(UINT16 Number) { return Number >= kFirstGroupOption && Number <= kLastGroupOption; }
