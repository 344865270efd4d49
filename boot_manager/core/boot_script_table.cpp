#include "boot_manager/core/boot_script_table.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/protocol_notification.h"
#include "support/memory/memory.h"
#include "support/platform_config/lock_box.h"
#include "support/platform_config/pcd_access.h"
#include "uefi/protocol_access.h"
#include "uefi/tables.h"

namespace {

constexpr EFI_PHYSICAL_ADDRESS kBelow4GiB = 0xFFFFFFFF;

template <typename T>
T* AtAddress(UINT64 Address) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(Address));
}

// Appends the terminating entry when it fits in the table's pages.
void TerminateTable(BootScriptTableRecord& Record) {
  UINT64 capacity = static_cast<UINT64>(Record.TablePages) * EFI_PAGE_SIZE;
  UINT64 end = static_cast<UINT64>(Record.TableLength) + sizeof(kBootScriptTerminator);
  if (end > capacity || kBootScriptTableLengthOffset + sizeof(UINT32) > capacity) return;
  UINT8* table = AtAddress<UINT8>(Record.TableBase);
  CopyBytes(table + Record.TableLength, kBootScriptTerminator, sizeof(kBootScriptTerminator));
  UINT32 length = static_cast<UINT32>(end);
  CopyBytes(table + kBootScriptTableLengthOffset, &length, sizeof(length));
}

}  // namespace

void EFIAPI LockBootScriptTable(EFI_EVENT Event, void* Context) {
  if (!LocateProtocol<void>(gDriverCore.BootServices, kDxeSmmReadyToLockProtocolGuid).Succeeded()) return;
  BootScriptTableRecord* record = gDriverCore.BootScriptTable;
  if (record == nullptr || record->Locked) return;
  if (record->TableBase != 0) TerminateTable(*record);
  record->Locked = 1;
  LockBoxSave(kBootScriptTableLockBoxGuid, AtAddress<void>(record->TableBase),
              static_cast<UINT64>(record->TablePages) * EFI_PAGE_SIZE);
  LockBoxSetAttributes(kBootScriptTableLockBoxGuid);
  LockBoxSave(kBootScriptBaseLockBoxGuid, &record->TableBase, sizeof(record->TableBase));
  LockBoxSetAttributes(kBootScriptBaseLockBoxGuid);
}

void SetUpBootScriptTable() {
  EFI_BOOT_SERVICES* boot = gDriverCore.BootServices;
  UINT64 address = PcdGet64(kBootScriptPcdTokenSpace, kBootScriptTablePcdToken);
  if (address == 0) {
    EFI_PHYSICAL_ADDRESS page = kBelow4GiB;
    if (EFI_ERROR(boot->AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 1, &page))) return;
    if (EFI_ERROR(PcdSet64(kBootScriptPcdTokenSpace, kBootScriptTablePcdToken, page))) {
      boot->FreePages(page, 1);
      return;
    }
    ZeroBytes(AtAddress<void>(page), sizeof(BootScriptTableRecord));
    // The record must be known before the notification's first, immediate run.
    gDriverCore.BootScriptTable = AtAddress<BootScriptTableRecord>(page);
    // Best effort, as before: without the event the table is not locked at ready-to-lock.
    (void)CreateProtocolNotification(kDxeSmmReadyToLockProtocolGuid, LockBootScriptTable,
                                     &gDriverCore.ReadyToLockEvent);
  }
  gDriverCore.BootScriptTable =
      AtAddress<BootScriptTableRecord>(PcdGet64(kBootScriptPcdTokenSpace, kBootScriptTablePcdToken));
}
