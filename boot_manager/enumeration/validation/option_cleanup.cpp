#include "boot_manager/enumeration/validation/option_cleanup.h"

#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/option_record.h"
#include "boot_manager/enumeration/validation/duplicate_options.h"
#include "boot_manager/enumeration/validation/removal_offer.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/boot_order.h"
#include "boot_manager/load_options/decision_trace.h"
#include "support/memory/memory.h"
#include "support/services.h"
#include "uefi/device_path_nodes.h"

namespace {

constexpr CHAR16 kWindowsBootManager[] = u"Windows Boot Manager";
constexpr UINT16 kWindowsCompanionBit = 0x3000;

// Drops the entries marked kRemovedOrderEntry.
void Compact(OrderVariable* Order) {
  UINTN kept = 0;
  for (UINTN i = 0; i < Order->Count(); ++i) {
    if (Order->Entries()[i] != kRemovedOrderEntry) Order->Entries()[kept++] = Order->Entries()[i];
  }
  Order->Size = kept * sizeof(UINT16);
}

bool IsLegacy(const BootOptionRecord& Record) {
  return Record.WellFormed && IsDevicePathNode(Record.View.FilePathList, BBS_DEVICE_PATH, BBS_BBS_DP);
}

// Deletes a repeat that FindDuplicateOptions found and marks its entry.
struct DuplicateRemoval {
  OptionRecordTable* Table;
  UINT16* Entries;
  bool Removed;
};

void RemoveRepeat(void* Context, UINTN Earlier, UINTN Later) {
  auto* removal = static_cast<DuplicateRemoval*>(Context);
  UINT16* entries = removal->Entries;
  TraceOptionDecision(entries[Later], removal->Table->View(Later), "deleted: duplicate of", entries[Earlier]);
  DeleteBootOption(entries[Later], nullptr, nullptr);
  entries[Later] = kRemovedOrderEntry;
  removal->Table->Forget(Later);
  removal->Removed = true;
}

bool SameDevicePath(const LoadOptionView& A, const LoadOptionView& B) {
  return A.FilePathListLength == B.FilePathListLength &&
         CompareBytes(A.FilePathList, B.FilePathList, A.FilePathListLength) == 0;
}

}  // namespace

EFI_STATUS RemoveLegacyBootOptions(BOOLEAN RemoveLegacy) {
  if (!RemoveLegacy) {
    gSupportServices.RuntimeServices->SetVariable(u"PhysicalBootOrder", &kPlatformBootVariableGuid,
                                                  kBootVariableAttributes, 0, nullptr);
  }
  OrderVariable order;
  if (!ReadBootOrderVariable(&order)) return EFI_NOT_FOUND;
  for (UINTN i = 0; i < order.Count(); ++i) {
    UINT16 number = order.Entries()[i];
    BootOptionRecord record;
    if (EFI_ERROR(ReadBootOptionRecord(number, &record))) return EFI_OUT_OF_RESOURCES;
    bool legacy = IsLegacy(record);
    bool proposed = RemoveLegacy ? legacy : !legacy;
    bool removed = OfferRemovalDecision(number, proposed);
    if (removed != proposed) {
      TraceOptionDecision(number, record.View, removed ? "deleted: by platform handler" : "kept: by platform handler");
    } else if (removed) {
      TraceOptionDecision(number, record.View,
                          RemoveLegacy ? "deleted: legacy options removed" : "deleted: UEFI options removed");
    }
    if (!removed) continue;
    DeleteBootOption(number, nullptr, nullptr);
    order.Entries()[i] = kRemovedOrderEntry;
  }
  Compact(&order);
  return WriteBootOrderVariable(order);
}

EFI_STATUS RemoveDuplicateBootOptions() {
  OrderVariable order;
  if (!ReadBootOrderVariable(&order)) return EFI_NOT_FOUND;
  bool removed = false;
  UINT16* entries = order.Entries();
  for (UINTN i = 0; i < order.Count(); ++i) {
    for (UINTN j = 0; j < i; ++j) {
      if (entries[j] != entries[i]) continue;
      TraceOptionDecision(entries[i], nullptr, 0, "kept: repeated entry dropped from BootOrder");
      entries[i] = kRemovedOrderEntry;
      removed = true;
      break;
    }
  }

  OptionRecordTable table;
  if (table.Load(entries, order.Count())) {
    DuplicateRemoval removal{&table, entries, false};
    FindDuplicateOptions(table, entries, order.Count(), RemoveRepeat, &removal);
    removed = removed || removal.Removed;
  }
  if (!removed) return EFI_SUCCESS;
  Compact(&order);
  return WriteBootOrderVariable(order);
}

EFI_STATUS RemoveDuplicateWindowsBootManagers() {
  OrderVariable order;
  if (!ReadBootOrderVariable(&order)) return EFI_NOT_FOUND;
  OptionRecordTable table;
  if (!table.Load(order.Entries(), order.Count())) return EFI_OUT_OF_RESOURCES;
  UINT16* entries = order.Entries();
  bool removed = false;
  auto isWindows = [&](UINTN index) {
    return entries[index] != kRemovedOrderEntry && table.WellFormed(index) &&
           OptionDescriptionIs(table.View(index), kWindowsBootManager);
  };
  for (UINTN a = 0; a + 1 < order.Count(); ++a) {
    if (!isWindows(a)) continue;
    for (UINTN b = a + 1; b < order.Count(); ++b) {
      // A number listed twice is one option, not a second one with the same name: the
      // repeat is dropped with the other repeated numbers, and the option stays.
      if (entries[b] == entries[a] || !isWindows(b) || !SameDevicePath(table.View(a), table.View(b))) continue;
      UINT16 number = entries[b];
      UINT16 companion = static_cast<UINT16>(number | kWindowsCompanionBit);
      TraceOptionDecision(number, table.View(b), "deleted: duplicate Windows Boot Manager of", entries[a]);
      DeleteBootOption(number, nullptr, nullptr);
      table.Forget(b);
      entries[b] = kRemovedOrderEntry;
      if (companion != number) {
        DeleteBootOption(companion, nullptr, nullptr);
        for (UINTN k = 0; k < order.Count(); ++k) {
          if (entries[k] == companion) entries[k] = kRemovedOrderEntry;
        }
      }
      removed = true;
    }
  }
  if (!removed) return EFI_SUCCESS;
  Compact(&order);
  return WriteBootOrderVariable(order);
}
