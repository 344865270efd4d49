// Places of the grouped and physical boot order policy in the enumeration: each step
// calls its conversion and lets the sequence go on whatever it returns.
#include "boot_manager/enumeration/grouped_order_steps.h"

#include "boot_manager/enumeration/grouped_order/group_options.h"
#include "boot_manager/enumeration/grouped_order/grouped_rebuild.h"
#include "boot_manager/enumeration/grouped_order/order_conversion.h"
#include "boot_manager/enumeration/grouped_order/order_markers.h"
#include "boot_manager/enumeration/grouped_order/physical_order.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "support/memory/pool.h"
#include "uefi/tables.h"

void MaintainFixedGroupOptions() { MaintainGroupOptions(); }

void SyncPhysicalBootOrderWithBootOrder() { SyncPhysicalOrderAtStart(); }

void CheckBootOrderForGroups() {
  UINTN size = 0;
  PoolPtr<UINT16> order{static_cast<UINT16*>(ReadVariableToBuffer(u"BootOrder", &EFI_GLOBAL_VARIABLE, &size))};
  BOOLEAN physical = TRUE;
  if (order && !EFI_ERROR(OrderIsPhysical(order.Get(), size / sizeof(UINT16), &physical)) && !physical) {
    InstallVirtualMarker();
  }
}

bool VirtualOrderMarkerInstalled() { return VirtualMarkerPresent(); }

void RebuildGroupedBootOrderStep() {
  RebuildGroupedBootOrder();
  InstallVirtualMarker();
}

void UpdatePhysicalBootOrderFromBootOrder() { UpdatePhysicalOrderAtEnd(); }

void PartitionEfiAndLegacyOptions(UINT16* OrderList, UINTN Count, bool LegacyFirst) {
  if (Count > 0) PartitionEfiFirst(LegacyFirst ? FALSE : TRUE, Count, OrderList);
}
