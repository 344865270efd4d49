// Order lists (BootOrder, DriverOrder and the platform's own lists): arrays of 16-bit
// option numbers whose entry count is the data size / 2 (an odd byte is ignored).
#pragma once

#include "uefi/base_types.h"
#include "uefi/status.h"

// The number RemoveBootOrderEntry marks an entry with before it compacts the list.
inline constexpr UINT16 kRemovedOrderEntry = 0xFFFF;

// Removes entry Index of the caller's BootOrder copy (and every entry equal to 0xFFFF),
// writes BootOrder and reads it back into *OrderList / *OrderSize. An Index outside the
// list gives EFI_INVALID_PARAMETER and writes nothing.
[[nodiscard]] EFI_STATUS RemoveBootOrderEntry(UINT16** OrderList, UINTN Index, UINTN* OrderSize);

// The smallest number that is not among the Count entries of OrderList, not, when
// ExcludeBootNext is set, the number in BootNext, and whose Boot#### holds no
// well-formed option (listed or not). 0xFFFF when every number is taken.
UINT16 FindFreeBootOptionNumber(bool ExcludeBootNext, const UINT16* OrderList, UINTN Count);

// Deletes every malformed Boot#### that the order variable names, drops those numbers
// and writes the variable back (also when nothing changed). A missing variable is left.
EFI_STATUS ValidateOrderVariable(const CHAR16* Name, const EFI_GUID* VendorGuid);
