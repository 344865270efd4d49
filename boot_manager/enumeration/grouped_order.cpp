// Placement of a new option in the physical BootOrder at the place its group has in the
// previous grouped order, so that a user's order survives a new device of a group.
#include "boot_manager/enumeration/grouped_order.h"

#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/grouped_order/group_table.h"
#include "boot_manager/enumeration/grouped_order/grouped_order_steps.h"
#include "boot_manager/enumeration/grouped_order/order_markers.h"
#include "boot_manager/enumeration/platform_setup.h"
#include "support/memory/pool.h"

namespace {

// The previous grouped order and the index of Group in it; false when either is missing.
bool FindInPreviousOrder(UINT16 Group, PoolPtr<UINT16>* Previous, UINTN* Count, UINTN* Index) {
  UINT16* list = nullptr;
  if (EFI_ERROR(GetPreviousVirtualOrder(Count, &list))) return false;
  Previous->Reset(list);
  for (UINTN index = 0; index < *Count; ++index) {
    if (list[index] == Group) {
      *Index = index;
      return true;
    }
  }
  return false;
}

}  // namespace

BOOLEAN GroupPresentInVirtualOrder(UINT16 OptionNumber) {
  UINT8 copy[kSetupCopySize] = {};
  if (EFI_ERROR(ReadSetupCopy(copy))) return FALSE;
  SetupVariableView setup(std::span<const UINT8>(copy, kSetupCopySize));
  if (setup.Read(setup_field::BootType) != kSetupBootTypeGrouped) return FALSE;
  UINT16 group = GroupOf(OptionNumber);
  if (group == kNoGroup) return FALSE;
  PoolPtr<UINT16> previous;
  UINTN count = 0;
  UINTN index = 0;
  return FindInPreviousOrder(group, &previous, &count, &index) ? TRUE : FALSE;
}

[[nodiscard]] EFI_STATUS FindGroupInsertPosition(UINT16 OptionNumber, const UINT16* OrderList, UINTN OrderSizeBytes,
                                                 UINTN* Position) {
  UINT16 group = GroupOf(OptionNumber);
  if (group == kNoGroup) return EFI_NOT_FOUND;
  PoolPtr<UINT16> previous;
  UINTN count = 0;
  UINTN begin = 0;
  if (!FindInPreviousOrder(group, &previous, &count, &begin)) return EFI_NOT_FOUND;
  UINTN orderCount = OrderList == nullptr ? 0 : OrderSizeBytes / sizeof(UINT16);
  // Each entry's key: itself for a group number or an ungrouped option, else its group.
  for (UINTN virtualIndex = begin; virtualIndex < count; ++virtualIndex) {
    for (UINTN index = 0; index < orderCount; ++index) {
      UINT16 entry = OrderList[index];
      UINT16 key = entry;
      if (!IsGroupOptionNumber(entry)) {
        UINT16 entryGroup = GroupOf(entry);
        if (entryGroup != kNoGroup) key = entryGroup;
      }
      if (key == previous.Get()[virtualIndex]) {
        *Position = index;
        return EFI_SUCCESS;
      }
    }
  }
  *Position = orderCount;
  return EFI_SUCCESS;
}
