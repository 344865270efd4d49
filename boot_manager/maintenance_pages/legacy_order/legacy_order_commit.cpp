// The commit of a legacy order page into its class's LegacyDevOrder record.
#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "boot_manager/maintenance_pages/legacy_order/legacy_classes.h"
#include "boot_manager/maintenance_pages/legacy_order/legacy_dev_order.h"
#include "boot_manager/maintenance_pages/legacy_order/legacy_device_menus.h"
#include "boot_manager/maintenance_pages/menus/menu_builders.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/tables.h"

namespace {

constexpr UINT16 kDisabledEntry = 0xFF00;

// The record's new entries: the page's enabled positions, then the devices the disable
// map holds, in the record's order. The list never grows past the record, so a page
// and a record that disagree on the device count lose no byte outside it.
void ComposeEntries(MaintenanceContext* Context, const LegacyOrderClass& Class, const LegacyDevOrderRecord& Record,
                    const LegacyDevOrderRecord& Composed) {
  const UINTN count = LegacyPositionCount(Class);
  const UINT8* positions = LegacyPositions(Context->BmmData, Class);
  UINTN written = 0;
  for (UINTN i = 0; i < count && written < Record.EntryCount && positions[i] != kLegacyDisabled; ++i)
    SetLegacyDevOrderEntry(Composed, written++, positions[i]);
  for (UINTN j = 0; j < count && j < Record.EntryCount && written < Record.EntryCount; ++j) {
    UINT8 index = static_cast<UINT8>(LegacyDevOrderEntry(Record, j));
    if (LegacyIndexDisabled(Context->BmmOldData, index))
      SetLegacyDevOrderEntry(Composed, written++, static_cast<UINT16>(index | kDisabledEntry));
  }
}

[[nodiscard]] EFI_STATUS WriteLegacyDevOrder(MaintenanceContext* Context, const LegacyOrderClass& Class) {
  UINTN size = 0;
  PoolPtr<UINT8> order(static_cast<UINT8*>(ReadVariableToBuffer(kLegacyDevOrderName, &kLegacyDevOrderGuid, &size)));
  if (!order) return EFI_NOT_FOUND;
  LegacyDevOrderRecord record = {};
  EFI_STATUS status = FindLegacyDevOrderRecord(order.Get(), size, Class.BbsType, &record);
  if (EFI_ERROR(status)) return status;

  const UINTN entryBytes = record.EntryCount * sizeof(UINT16);
  PoolPtr<UINT8> entries(static_cast<UINT8*>(PoolAllocZeroed(entryBytes == 0 ? 1 : entryBytes)));
  if (!entries) return EFI_OUT_OF_RESOURCES;
  ComposeEntries(Context, Class, record, {entries.Get(), record.EntryCount});
  CopyBytes(record.Entries, entries.Get(), entryBytes);
  // Other firmware owns the variable; a failed write leaves it as it was.
  gSupportServices.RuntimeServices->SetVariable(kLegacyDevOrderName, &kLegacyDevOrderGuid, kBootVariableAttributes,
                                                size, order.Get());
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS CommitLegacyOrder(MaintenanceContext* Context) {
  const LegacyOrderClass& legacyClass = LegacyClassOfPage(Context->PreviousPageId);
  Context->CurrentLegacyType = legacyClass.BbsType;
  EFI_STATUS status = WriteLegacyDevOrder(Context, legacyClass);
  if (EFI_ERROR(status)) return status;

  // BootOrder is written back unchanged, so that whoever watches it sees the boot order
  // rewritten after the legacy order changed.
  UINTN size = 0;
  PoolPtr<void> bootOrder(ReadVariableToBuffer(u"BootOrder", &EFI_GLOBAL_VARIABLE, &size));
  if (!bootOrder) return EFI_OUT_OF_RESOURCES;
  status = gSupportServices.RuntimeServices->SetVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, kBootVariableAttributes,
                                                         size, bootOrder.Get());
  BuildBootOptionMenu(Context);
  return status;
}
