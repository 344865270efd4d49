#include "boot_manager/maintenance_pages/commits/option_delete.h"

#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "boot_manager/maintenance_pages/commits/option_variables.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "boot_manager/maintenance_pages/menus/menu_types.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "uefi/tables.h"

namespace {

bool MarkedForDeletion(OptionKind Kind, const MenuEntry* Entry) {
  auto* option = static_cast<const LoadOptionContext*>(Entry->Context);
  return option->Deleted != 0 && (Kind == OptionKind::Driver || option->IsLegacy == 0);
}

bool NumberMarked(OptionKind Kind, MenuList* Menu, UINT16 Number) {
  for (ListEntry* link = Menu->Head.ForwardLink; link != &Menu->Head; link = link->ForwardLink) {
    MenuEntry* entry = MenuEntryOfLink(link);
    if (entry->OptionNumber == Number && MarkedForDeletion(Kind, entry)) return true;
  }
  return false;
}

// The order variable without the marked numbers, written whole (deleted when empty).
[[nodiscard]] EFI_STATUS WriteOrderWithoutMarked(OptionKind Kind, MenuList* Menu) {
  UINT16* order = nullptr;
  UINTN count = 0;
  EFI_STATUS status = ReadOrderList(Kind, &order, &count);
  if (EFI_ERROR(status)) return status;
  if (order == nullptr) return EFI_SUCCESS;  // no order variable: nothing names the options
  PoolPtr<UINT16> owner(order);
  UINTN kept = 0;
  for (UINTN i = 0; i < count; ++i)
    if (!NumberMarked(Kind, Menu, order[i])) order[kept++] = order[i];
  if (kept == 0) {
    status = DeleteGlobalVariable(OrderVariableName(Kind));
    return status == EFI_NOT_FOUND ? EFI_SUCCESS : status;
  }
  return WriteOrderVariable(OrderVariableName(Kind), &EFI_GLOBAL_VARIABLE, order, kept * sizeof(UINT16));
}

// The number BootNext names, when it is a valid 2-byte variable.
bool ReadBootNext(UINT16* Number) {
  UINTN size = 0;
  PoolPtr<UINT8> data(static_cast<UINT8*>(ReadVariableToBuffer(u"BootNext", &EFI_GLOBAL_VARIABLE, &size)));
  if (!data || size != sizeof(UINT16)) return false;
  CopyBytes(Number, data.Get(), sizeof(UINT16));
  return true;
}

[[nodiscard]] EFI_STATUS DeleteMarkedOptions(OptionKind Kind, MenuList* Menu) {
  EFI_STATUS status = WriteOrderWithoutMarked(Kind, Menu);
  if (EFI_ERROR(status)) return status;
  UINT16 bootNext = 0;
  bool haveBootNext = Kind == OptionKind::Boot && ReadBootNext(&bootNext);
  EFI_STATUS result = EFI_SUCCESS;
  for (ListEntry* link = Menu->Head.ForwardLink; link != &Menu->Head;) {
    MenuEntry* entry = MenuEntryOfLink(link);
    link = link->ForwardLink;
    if (!MarkedForDeletion(Kind, entry)) continue;
    UINT16 number = static_cast<UINT16>(entry->OptionNumber);
    status = DeleteGlobalVariable(MakeOptionVariableName(Kind, number).Text);
    if (EFI_ERROR(status) && status != EFI_NOT_FOUND && !EFI_ERROR(result)) result = status;
    if (haveBootNext && bootNext == number) {
      status = DeleteGlobalVariable(u"BootNext");
      if (EFI_ERROR(status) && status != EFI_NOT_FOUND && !EFI_ERROR(result)) result = status;
      haveBootNext = false;
    }
    ListRemove(&entry->Link);
    FreeMenuEntry(entry);
    --Menu->Count;
  }
  return result;
}

}  // namespace

[[nodiscard]] EFI_STATUS DeleteMarkedBootOptions() { return DeleteMarkedOptions(OptionKind::Boot, &gBootOptionMenu); }

[[nodiscard]] EFI_STATUS DeleteMarkedDriverOptions() {
  return DeleteMarkedOptions(OptionKind::Driver, &gDriverOptionMenu);
}
