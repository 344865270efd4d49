// Places of the grouped and physical boot order policy in the enumeration: each step
// calls its conversion and lets the sequence go on whatever it returns.
#include "boot_manager/enumeration/grouped_order/grouped_order_steps.h"

#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/grouped_order/group_options.h"
#include "boot_manager/enumeration/grouped_order/grouped_rebuild.h"
#include "boot_manager/enumeration/grouped_order/order_conversion.h"
#include "boot_manager/enumeration/grouped_order/order_markers.h"
#include "boot_manager/enumeration/grouped_order/physical_order.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/tables.h"

bool SyncPhysicalBootOrderWithBootOrder() {
  // Pool short once: tried again, since a grouped BootOrder presented without its
  // physical order would show the pass no options at all.
  EFI_STATUS status = SyncPhysicalOrderAtStart();
  if (status == EFI_OUT_OF_RESOURCES) status = SyncPhysicalOrderAtStart();
  return status != EFI_OUT_OF_RESOURCES;
}

namespace {

// Entries of BootOrder the group check can read without pool.
constexpr UINTN kStackOrderEntries = 256;

}  // namespace

void CheckBootOrderForGroups() {
  UINTN size = 0;
  PoolPtr<UINT16> order{static_cast<UINT16*>(ReadVariableToBuffer(u"BootOrder", &EFI_GLOBAL_VARIABLE, &size))};
  // Short of pool, a BootOrder of common length is read into the stack: taken for
  // physical, a grouped BootOrder would be stored physical for good by this pass.
  UINT16 local[kStackOrderEntries] = {};
  const UINT16* entries = order.Get();
  if (!order) {
    size = sizeof(local);
    bool read = !EFI_ERROR(gSupportServices.RuntimeServices->GetVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, nullptr,
                                                                         &size, local));
    entries = read ? local : nullptr;
  }
  BOOLEAN physical = TRUE;
  // Steps have no status to pass on: a marker that cannot be installed leaves the
  // order presented physically, as before.
  if (entries != nullptr && !EFI_ERROR(OrderIsPhysical(entries, size / sizeof(UINT16), &physical)) && !physical) {
    (void)InstallVirtualMarker();
    return;
  }
  // A physical BootOrder that replaced the grouped one kept in VirtualBootOrder: the
  // grouped form is presented again, and this pass converts it back.
  UINTN probe = 0;
  if (gSupportServices.RuntimeServices->GetVariable(const_cast<CHAR16*>(kVirtualBootOrderName),
                                                    const_cast<EFI_GUID*>(&kPlatformBootVariableGuid), nullptr, &probe,
                                                    nullptr) == EFI_BUFFER_TOO_SMALL) {
    (void)InstallVirtualMarker();
  }
}

void RebuildGroupedBootOrderStep() {
  // A conversion that ran out of pool wrote nothing and is tried once more: the stored
  // grouped order left behind would still name the options this pass deleted, and
  // numbers this pass gave to other devices.
  // The marker is installed whatever the conversion gave, as for the other steps.
  EFI_STATUS status = RebuildGroupedBootOrder();
  (void)InstallVirtualMarker();
  if (status != EFI_OUT_OF_RESOURCES) return;
  (void)RebuildGroupedBootOrder();  // the one retry; what it leaves stands for this pass
  (void)InstallVirtualMarker();
}
