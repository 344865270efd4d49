// PhysicalBootOrder at the start and at the end of an enumeration.
#include "boot_manager/enumeration/grouped_order/physical_order.h"

#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/grouped_order/group_table.h"
#include "boot_manager/enumeration/grouped_order/order_conversion.h"
#include "boot_manager/enumeration/grouped_order/order_markers.h"
#include "boot_manager/enumeration/grouped_order_steps.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/tables.h"

namespace {

struct NumberList {
  PoolPtr<UINT16> List;
  UINTN Count = 0;
};

// A missing (or empty) variable gives an empty list; one that exists but cannot be
// read gives EFI_OUT_OF_RESOURCES.
EFI_STATUS ReadNumbers(const CHAR16* Name, const EFI_GUID* Guid, NumberList* Out) {
  UINTN size = 0;
  Out->List.Reset(static_cast<UINT16*>(ReadVariableToBuffer(Name, Guid, &size)));
  Out->Count = Out->List ? size / sizeof(UINT16) : 0;
  if (Out->List) return EFI_SUCCESS;
  UINTN probe = 0;
  EFI_STATUS status = gSupportServices.RuntimeServices->GetVariable(const_cast<CHAR16*>(Name),
                                                                    const_cast<EFI_GUID*>(Guid), nullptr, &probe, nullptr);
  return status == EFI_BUFFER_TOO_SMALL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

bool Contains(const UINT16* List, UINTN Count, UINT16 Number) {
  for (UINTN index = 0; index < Count; ++index) {
    if (List[index] == Number) return true;
  }
  return false;
}

// Drops entry Index of the numbers and of their groups, which run side by side.
void RemoveAt(UINT16* Numbers, UINT16* Groups, UINTN& Count, UINTN Index) {
  for (UINTN position = Index + 1; position < Count; ++position) {
    Numbers[position - 1] = Numbers[position];
    Groups[position - 1] = Groups[position];
  }
  --Count;
}

// Count 0 deletes the variable; deleting a missing one succeeds.
EFI_STATUS WritePlatformOrder(const CHAR16* Name, const UINT16* List, UINTN Count) {
  EFI_STATUS status = WriteOrderVariable(Name, &kPlatformBootVariableGuid, List, Count * sizeof(UINT16));
  return Count == 0 && status == EFI_NOT_FOUND ? EFI_SUCCESS : status;
}

// Resolves the group numbers of a grouped BootOrder to the devices of the old
// PhysicalBootOrder.
EFI_STATUS ResolveGroupedOrder(const NumberList& Boot) {
  NumberList physical;
  if (EFI_ERROR(ReadNumbers(kPhysicalBootOrderName, &kPlatformBootVariableGuid, &physical))) {
    return EFI_OUT_OF_RESOURCES;
  }
  PoolPtr<UINT16> result{static_cast<UINT16*>(PoolAlloc((Boot.Count + physical.Count + 1) * sizeof(UINT16)))};
  PoolPtr<UINT16> groupOf{static_cast<UINT16*>(PoolAlloc((physical.Count + 1) * sizeof(UINT16)))};
  if (!result || !groupOf) return EFI_OUT_OF_RESOURCES;
  UINT16* p = physical.List.Get();
  UINT16* groups = groupOf.Get();
  UINTN remaining = physical.Count;
  for (UINTN index = 0; index < remaining; ++index) {
    if (EFI_ERROR(GroupOfChecked(p[index], &groups[index]))) return EFI_OUT_OF_RESOURCES;
  }
  UINT16* q = result.Get();
  UINTN count = 0;
  const UINT16* boot = Boot.List.Get();

  for (UINTN entry = 0; entry < Boot.Count; ++entry) {
    UINT16 v = boot[entry];
    if (!IsGroupOptionNumber(v)) {
      // The internal disk option names no device: its disk is listed on its own.
      bool standIn = false;
      if (EFI_ERROR(IsStandInOptionChecked(v, &standIn))) return EFI_OUT_OF_RESOURCES;
      if (standIn) continue;
      q[count++] = v;
      for (UINTN index = 0; index < remaining; ++index) {
        if (p[index] == v) {
          RemoveAt(p, groups, remaining, index);
          break;
        }
      }
      continue;
    }
    if (remaining == 0) continue;
    // The leading run of members when the list starts with one, else every member.
    bool leading = groups[0] == v;
    for (UINTN index = 0; index < remaining;) {
      if (groups[index] != v) {
        if (leading) break;
        ++index;
        continue;
      }
      UINT16 member = p[index];
      RemoveAt(p, groups, remaining, index);
      if (!Contains(boot, Boot.Count, member)) q[count++] = member;
    }
  }
  // Group members nobody asked for stay; ungrouped leftovers were removed from BootOrder.
  for (UINTN index = 0; index < remaining; ++index) {
    if (groups[index] != kNoGroup) q[count++] = p[index];
  }
  EFI_STATUS status = WritePlatformOrder(kPhysicalBootOrderName, q, count);
  if (EFI_ERROR(status)) return status;
  return WritePlatformOrder(kVirtualBootOrderName, nullptr, 0);
}

}  // namespace

EFI_STATUS SyncPhysicalOrderAtStart() {
  if (VirtualMarkerPresent()) return EFI_SUCCESS;
  NumberList boot;
  if (EFI_ERROR(ReadNumbers(u"BootOrder", &EFI_GLOBAL_VARIABLE, &boot))) return EFI_OUT_OF_RESOURCES;
  BOOLEAN physical = TRUE;
  if (boot.Count > 0) OrderIsPhysical(boot.List.Get(), boot.Count, &physical);
  if (!physical) return ResolveGroupedOrder(boot);

  // Both new lists are made before either variable is written.
  NumberList previous;
  if (EFI_ERROR(ReadNumbers(kVirtualBootOrderName, &kPlatformBootVariableGuid, &previous))) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16* rebuilt = nullptr;
  UINTN rebuiltCount = 0;
  if (previous.List) {
    EFI_STATUS status = BuildVirtualOrder(boot.List.Get(), boot.Count, previous.List.Get(), previous.Count, &rebuilt,
                                          &rebuiltCount);
    if (EFI_ERROR(status)) return status;
  }
  PoolPtr<UINT16> rebuiltOwner{rebuilt};
  EFI_STATUS status = WritePlatformOrder(kPhysicalBootOrderName, boot.List.Get(), boot.Count);
  if (EFI_ERROR(status) || !previous.List) return status;
  return WritePlatformOrder(kVirtualBootOrderName, rebuilt, rebuiltCount);
}

EFI_STATUS UpdatePhysicalOrderAtEnd() {
  if (VirtualMarkerPresent()) return EFI_SUCCESS;
  NumberList boot;
  if (EFI_ERROR(ReadNumbers(u"BootOrder", &EFI_GLOBAL_VARIABLE, &boot))) return EFI_OUT_OF_RESOURCES;
  if (boot.Count == 0) return WritePlatformOrder(kPhysicalBootOrderName, nullptr, 0);
  BOOLEAN physical = TRUE;
  OrderIsPhysical(boot.List.Get(), boot.Count, &physical);
  if (!physical) return EFI_SUCCESS;
  return WritePlatformOrder(kPhysicalBootOrderName, boot.List.Get(), boot.Count);
}
