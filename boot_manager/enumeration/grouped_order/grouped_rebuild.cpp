// RebuildGroupedBootOrder: the physical BootOrder of this enumeration becomes the
// grouped BootOrder, keeping the places the groups had in the previous grouped order.
#include "boot_manager/enumeration/grouped_order/grouped_rebuild.h"

#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/grouped_order/group_options.h"
#include "boot_manager/enumeration/grouped_order/order_conversion.h"
#include "boot_manager/enumeration/grouped_order/order_markers.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/tables.h"

[[nodiscard]] EFI_STATUS RebuildGroupedBootOrder() {
  UINTN size = 0;
  PoolPtr<UINT16> boot{static_cast<UINT16*>(ReadVariableToBuffer(u"BootOrder", &EFI_GLOBAL_VARIABLE, &size))};
  UINTN probe = 0;
  bool unreadable = !boot && gSupportServices.RuntimeServices->GetVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, nullptr,
                                                                           &probe, nullptr) == EFI_BUFFER_TOO_SMALL;
  // BootOrder is written under the physical marker only: while the virtual marker
  // stays, the platform may present BootOrder as another list.
  EFI_STATUS status = InstallPhysicalMarker();
  if (EFI_ERROR(status)) return status;
  if (unreadable) return EFI_OUT_OF_RESOURCES;
  UINTN count = size / sizeof(UINT16);
  if (!boot || count == 0) return EFI_NOT_FOUND;

  UINTN previousCount = 0;
  UINT16* previousList = nullptr;
  status = GetPreviousVirtualOrder(&previousCount, &previousList);
  if (EFI_ERROR(status) && status != EFI_NOT_FOUND) return status;
  PoolPtr<UINT16> previous{previousList};

  BOOLEAN physical = FALSE;
  (void)OrderIsPhysical(boot.Get(), count, &physical);  // on failure the default above stands
  if (physical) {
    UINT16* grouped = nullptr;
    UINTN groupedCount = 0;
    status = BuildVirtualOrder(boot.Get(), count, previous.Get(), previousCount, &grouped, &groupedCount);
    if (EFI_ERROR(status)) return status;
    PoolPtr<UINT16> groupedOwner{grouped};
    GroupedOrderResult result;
    status = AddInternalDiskOption(boot.Get(), count, grouped, groupedCount, &result);
    if (EFI_ERROR(status)) return status;
    status = WriteOrderVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, result.List.Get(), result.Count * sizeof(UINT16));
    if (EFI_ERROR(status)) {
      // The new option stays only with the order that lists it.
      if (result.Created) TakeBackInternalDiskOption(result.Option);
      return status;
    }
    if (result.DiskListed) {
      RetireReplacedInternalDiskOptions(previous.Get(), previousCount, result.List.Get(), result.Count, result.Option);
    }
  }
  if (previous) {
    gSupportServices.RuntimeServices->SetVariable(const_cast<CHAR16*>(kVirtualBootOrderName),
                                                  const_cast<EFI_GUID*>(&kPlatformBootVariableGuid),
                                                  kBootVariableAttributes, 0, nullptr);
  }
  return EFI_SUCCESS;
}
