#include "boot_manager/maintenance_pages/pages/delete_pages.h"

#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "boot_manager/maintenance_pages/menus/menu_types.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "boot_manager/maintenance_pages/pages/page_frame.h"

namespace {

void BuildDeletePage(MaintenanceContext* Context, MenuList* Menu, EFI_FORM_ID FormId, bool OfferLegacy) {
  Context->PageHasCommit = 1;
  StartPage(Context, FormId);
  AssignMenuStrings(Context->BmmHiiHandle, Menu);
  UINTN index = 0;
  for (ListEntry* link = Menu->Head.ForwardLink; link != &Menu->Head && index < kMaxMenuQuestions;
       link = link->ForwardLink, ++index) {
    MenuEntry* entry = MenuEntryOfLink(link);
    auto* option = static_cast<LoadOptionContext*>(entry->Context);
    option->Deleted = 0;
    Context->BmmData.OptionDelete[index] = 0;
    if (option->IsLegacy != 0 && !OfferLegacy) continue;
    UINT16 offset = static_cast<UINT16>(offsetof(BmmData, OptionDelete) + index);
    AppendCheckbox(BmmQuestionId(offset), offset, entry->DisplayStringId, entry->HelpStringId, 0);
  }
  CompletePage(Context, FormId);
}

}  // namespace

void BuildBootDeletePage(MaintenanceContext* Context) {
  BuildDeletePage(Context, &gBootOptionMenu, maint_form::DeleteBootOption, false);
}

void BuildDriverDeletePage(MaintenanceContext* Context) {
  BuildDeletePage(Context, &gDriverOptionMenu, maint_form::DeleteDriverOption, true);
}
