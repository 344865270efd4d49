// The conversions between the physical BootOrder (one entry per device) and its grouped
// form (group options in place of their members), and the EFI/legacy partition.
#pragma once

#include "uefi/base_types.h"
#include "uefi/status.h"

inline constexpr CHAR16 kPhysicalBootOrderName[] = u"PhysicalBootOrder";
inline constexpr CHAR16 kVirtualBootOrderName[] = u"VirtualBootOrder";

// *IsPhysical is FALSE when some entry is a group number. EFI_INVALID_PARAMETER for a
// null list or out, or a zero count.
[[nodiscard]] EFI_STATUS OrderIsPhysical(const UINT16* List, UINTN Count, BOOLEAN* IsPhysical);

// Stable partition of List into EFI options (Boot#### exists and its device path does
// not start with a BBS node) and the rest; EfiFirst puts the EFI options first.
// EFI_INVALID_PARAMETER for a null list or a zero count, EFI_OUT_OF_RESOURCES without
// pool for the work list (List is then unchanged).
[[nodiscard]] EFI_STATUS PartitionEfiFirst(BOOLEAN EfiFirst, UINTN Count, UINT16* List);

// A group's table priority, else the platform's boot device priority of the option.
EFI_STATUS GetOptionPriority(UINT16 OptionNumber, UINT32* Priority);

// The grouped order for the physical order Physical, keeping the places groups had in
// Previous (null: none). *Result is new pool the caller frees. EFI_NOT_FOUND without a
// Setup variable, EFI_OUT_OF_RESOURCES without pool; *Result is then null.
[[nodiscard]] EFI_STATUS BuildVirtualOrder(const UINT16* Physical, UINTN PhysicalCount, const UINT16* Previous,
                                           UINTN PreviousCount, UINT16** Result, UINTN* ResultCount);
