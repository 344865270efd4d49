// Places of the grouped and physical boot order policy in the enumeration. Steps whose
// conversions are not built yet do nothing.
#include "boot_manager/enumeration/grouped_order_steps.h"

#include "boot_manager/enumeration/grouped_order/order_conversion.h"

void MaintainFixedGroupOptions() {}

void SyncPhysicalBootOrderWithBootOrder() {}

void CheckBootOrderForGroups() {}

bool VirtualOrderMarkerInstalled() { return false; }

void RebuildGroupedBootOrder() {}

void UpdatePhysicalBootOrderFromBootOrder() {}

void PartitionEfiAndLegacyOptions(UINT16* OrderList, UINTN Count, bool LegacyFirst) {
  if (Count > 0) PartitionEfiFirst(LegacyFirst ? FALSE : TRUE, Count, OrderList);
}
