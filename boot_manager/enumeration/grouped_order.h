// Placement of a new boot option in the physical BootOrder at the place of its group
// in the previous grouped (virtual) order.
#pragma once

#include "uefi/base_types.h"
#include "uefi/status.h"

// TRUE when the Setup boot type asks for grouping, OptionNumber belongs to a group and
// that group occurs in the previous grouped order.
BOOLEAN GroupPresentInVirtualOrder(UINT16 OptionNumber);

// The index in OrderList (OrderSizeBytes / 2 entries) where OptionNumber goes so that
// it stands with its group. EFI_NOT_FOUND when the option has no group, there is no
// previous grouped order, or the group is not in it.
[[nodiscard]] EFI_STATUS FindGroupInsertPosition(UINT16 OptionNumber, const UINT16* OrderList, UINTN OrderSizeBytes,
                                                 UINTN* Position);
