#include "boot_manager/maintenance_pages/commits/boot_next_commit.h"

#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/maintenance_pages/commits/option_variables.h"
#include "boot_manager/maintenance_pages/menus/menu_types.h"
#include "support/services.h"
#include "uefi/tables.h"

namespace {

// Marks Target (null: none) as the only boot-next entry.
void MarkBootNext(const MenuEntry* Target) {
  for (ListEntry* link = gBootOptionMenu.Head.ForwardLink; link != &gBootOptionMenu.Head; link = link->ForwardLink) {
    MenuEntry* entry = MenuEntryOfLink(link);
    static_cast<LoadOptionContext*>(entry->Context)->IsBootNext = entry == Target ? 1 : 0;
  }
}

}  // namespace

[[nodiscard]] EFI_STATUS CommitBootNext(MaintenanceContext* Context) {
  UINTN choice = Context->BmmData.BootNext;
  if (choice > gBootOptionMenu.Count) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = EFI_SUCCESS;
  MenuEntry* target = nullptr;
  if (choice == gBootOptionMenu.Count) {
    status = DeleteGlobalVariable(u"BootNext");
    if (status == EFI_NOT_FOUND) status = EFI_SUCCESS;
  } else {
    target = MenuEntryAt(&gBootOptionMenu, choice);
    if (target == nullptr) return EFI_INVALID_PARAMETER;
    UINT16 number = static_cast<UINT16>(target->OptionNumber);
    status = gSupportServices.RuntimeServices->SetVariable(u"BootNext", &EFI_GLOBAL_VARIABLE, kBootVariableAttributes,
                                                           sizeof(number), &number);
  }
  if (EFI_ERROR(status)) return status;
  MarkBootNext(target);
  Context->BmmOldData.BootNext = Context->BmmData.BootNext;
  return EFI_SUCCESS;
}
