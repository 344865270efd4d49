// PhysicalBootOrder at the start and at the end of an enumeration.
#include "boot_manager/enumeration/grouped_order/physical_order.h"

#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/grouped_order/group_options.h"
#include "boot_manager/enumeration/grouped_order/group_table.h"
#include "boot_manager/enumeration/grouped_order/grouped_order_steps.h"
#include "boot_manager/enumeration/grouped_order/order_conversion.h"
#include "boot_manager/enumeration/grouped_order/order_markers.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/decision_trace.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "support/memory/memory.h"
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
[[nodiscard]] EFI_STATUS ReadNumbers(const CHAR16* Name, const EFI_GUID* Guid, NumberList* Out) {
  UINTN size = 0;
  Out->List.Reset(static_cast<UINT16*>(ReadVariableToBuffer(Name, Guid, &size)));
  Out->Count = Out->List ? size / sizeof(UINT16) : 0;
  if (Out->List) return EFI_SUCCESS;
  UINTN probe = 0;
  EFI_STATUS status =
      gSupportServices.RuntimeServices->GetVariable(const_cast<CHAR16*>(Name), const_cast<EFI_GUID*>(Guid), nullptr,
                                                    &probe, nullptr);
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
[[nodiscard]] EFI_STATUS WritePlatformOrder(const CHAR16* Name, const UINT16* List, UINTN Count) {
  EFI_STATUS status = WriteOrderVariable(Name, &kPlatformBootVariableGuid, List, Count * sizeof(UINT16));
  return Count == 0 && status == EFI_NOT_FOUND ? EFI_SUCCESS : status;
}

// Resolves the group numbers of a grouped BootOrder to the devices of the old
// PhysicalBootOrder.
[[nodiscard]] EFI_STATUS ResolveGroupedOrder(const NumberList& Boot) {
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

UINTN IndexOf(const UINT16* List, UINTN Count, UINT16 Number) {
  for (UINTN index = 0; index < Count; ++index) {
    if (List[index] == Number) return index;
  }
  return Count;
}

// The decision trace of a physical order written over the grouped one (the boot
// maintenance pages' Commit through the platform's presenter): every entry whose place
// in the grouped order changed, and every other entry whose place in the physical order
// changed.
void TraceMoves(const NumberList& Boot, const NumberList& OldPhysical, const NumberList& Previous,
                const UINT16* Rebuilt, UINTN RebuiltCount) {
  for (UINTN index = 0; index < RebuiltCount; ++index) {
    UINT16 number = Rebuilt[index];
    UINTN before = IndexOf(Previous.List.Get(), Previous.Count, number);
    if (before != Previous.Count && before != index) {
      TraceOptionDecision(number, nullptr, 0, "moved: order changed in setup");
    }
  }
  for (UINTN index = 0; index < Boot.Count; ++index) {
    UINT16 number = Boot.List.Get()[index];
    if (IndexOf(Rebuilt, RebuiltCount, number) != RebuiltCount) continue;
    UINTN before = IndexOf(OldPhysical.List.Get(), OldPhysical.Count, number);
    if (before != OldPhysical.Count && before != index) {
      TraceOptionDecision(number, nullptr, 0, "moved: order changed in setup");
    }
  }
}

// The internal disk option that stood in the grouped order a physical BootOrder now
// replaces: an operating system wrote BootOrder over the grouped form (a list of its
// own, or too short to hold a number). Such an option stands for an entry of the
// PhysicalBootOrder the last boot left; the platform keeps BootOrder grouped, so the
// groups come back.
bool FindReplacedGroupedOrder(const NumberList& OldPhysical, UINT16* DiskOption) {
  for (UINTN index = 0; index < OldPhysical.Count; ++index) {
    UINT16 candidate = static_cast<UINT16>(OldPhysical.List.Get()[index] + kInternalDiskOptionOffset);
    if (IsFirmwareInternalDiskOption(candidate)) {
      *DiskOption = candidate;
      return true;
    }
  }
  return false;
}

// VirtualBootOrder for a grouped order that was lost: the groups placed over B as a
// first grouped order places them, then the internal disk option that stood in it
// (which the rebuild replaces or lists again).
[[nodiscard]] EFI_STATUS PreviousOrderFor(const NumberList& Boot, UINT16 DiskOption, UINT16** List, UINTN* Count) {
  UINT16* grouped = nullptr;
  UINTN groupedCount = 0;
  EFI_STATUS status = BuildVirtualOrder(Boot.List.Get(), Boot.Count, nullptr, 0, &grouped, &groupedCount);
  if (EFI_ERROR(status)) return status;
  PoolPtr<UINT16> owner{grouped};
  PoolPtr<UINT16> withDisk{static_cast<UINT16*>(PoolAlloc((groupedCount + 1) * sizeof(UINT16)))};
  if (!withDisk) return EFI_OUT_OF_RESOURCES;
  if (groupedCount > 0) CopyBytes(withDisk.Get(), grouped, groupedCount * sizeof(UINT16));
  withDisk.Get()[groupedCount] = DiskOption;
  *List = withDisk.Release();
  *Count = groupedCount + 1;
  return EFI_SUCCESS;
}

}  // namespace

[[nodiscard]] EFI_STATUS SyncPhysicalOrderAtStart() {
  if (VirtualMarkerPresent()) return EFI_SUCCESS;
  NumberList boot;
  if (EFI_ERROR(ReadNumbers(u"BootOrder", &EFI_GLOBAL_VARIABLE, &boot))) return EFI_OUT_OF_RESOURCES;
  BOOLEAN physical = TRUE;
  if (boot.Count > 0) (void)OrderIsPhysical(boot.List.Get(), boot.Count, &physical);  // default above on failure
  if (!physical) return ResolveGroupedOrder(boot);

  // Both new lists are made before either variable is written.
  NumberList previous;
  if (EFI_ERROR(ReadNumbers(kVirtualBootOrderName, &kPlatformBootVariableGuid, &previous))) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16* rebuilt = nullptr;
  UINTN rebuiltCount = 0;
  NumberList oldPhysical;
  if (EFI_ERROR(ReadNumbers(kPhysicalBootOrderName, &kPlatformBootVariableGuid, &oldPhysical))) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (previous.List) {
    EFI_STATUS status =
        BuildVirtualOrder(boot.List.Get(), boot.Count, previous.List.Get(), previous.Count, &rebuilt, &rebuiltCount);
    if (EFI_ERROR(status)) return status;
    TraceMoves(boot, oldPhysical, previous, rebuilt, rebuiltCount);
  } else {
    UINT16 diskOption = 0;
    // Without the Setup variable the groups cannot be placed: the order stays physical.
    if (FindReplacedGroupedOrder(oldPhysical, &diskOption) &&
        PreviousOrderFor(boot, diskOption, &rebuilt, &rebuiltCount) == EFI_OUT_OF_RESOURCES) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  PoolPtr<UINT16> rebuiltOwner{rebuilt};
  EFI_STATUS status = WritePlatformOrder(kPhysicalBootOrderName, boot.List.Get(), boot.Count);
  if (EFI_ERROR(status) || !rebuilt) return status;
  return WritePlatformOrder(kVirtualBootOrderName, rebuilt, rebuiltCount);
}

EFI_STATUS UpdatePhysicalOrderAtEnd() {
  if (VirtualMarkerPresent()) return EFI_SUCCESS;
  NumberList boot;
  if (EFI_ERROR(ReadNumbers(u"BootOrder", &EFI_GLOBAL_VARIABLE, &boot))) return EFI_OUT_OF_RESOURCES;
  if (boot.Count == 0) return WritePlatformOrder(kPhysicalBootOrderName, nullptr, 0);
  BOOLEAN physical = TRUE;
  (void)OrderIsPhysical(boot.List.Get(), boot.Count, &physical);  // on failure the default above stands
  if (!physical) return EFI_SUCCESS;
  return WritePlatformOrder(kPhysicalBootOrderName, boot.List.Get(), boot.Count);
}
