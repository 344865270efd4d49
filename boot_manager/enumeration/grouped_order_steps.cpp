// Places of the grouped and physical boot order policy in the enumeration. The policy
// arrives with its own files; until then each step does nothing.
#include "boot_manager/enumeration/grouped_order_steps.h"

void MaintainFixedGroupOptions() {}

void SyncPhysicalBootOrderWithBootOrder() {}

void CheckBootOrderForGroups() {}

bool VirtualOrderMarkerInstalled() { return false; }

void RebuildGroupedBootOrder() {}

void UpdatePhysicalBootOrderFromBootOrder() {}

void PartitionEfiAndLegacyOptions(UINT16* OrderList, UINTN Count, bool LegacyFirst) {}
