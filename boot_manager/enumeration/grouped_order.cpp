// Until the grouped order is built, no platform has a previous grouped order: no group
// applies to any option.
#include "boot_manager/enumeration/grouped_order.h"

BOOLEAN GroupPresentInVirtualOrder(UINT16 OptionNumber) { return FALSE; }

EFI_STATUS FindGroupInsertPosition(UINT16 OptionNumber, const UINT16* OrderList, UINTN OrderSizeBytes,
                                   UINTN* Position) {
  return EFI_NOT_FOUND;
}
