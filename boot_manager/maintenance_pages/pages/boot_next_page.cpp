#include "boot_manager/maintenance_pages/pages/boot_next_page.h"

#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "boot_manager/maintenance_pages/menus/menu_types.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "boot_manager/maintenance_pages/pages/page_frame.h"
#include "boot_manager/maintenance_pages/pages/page_strings.h"
#include "uefi/protocols/hii_config_access.h"

void BuildBootNextPage(MaintenanceContext* Context) {
  Context->PageHasCommit = 1;
  StartPage(Context, maint_form::BootNext);
  AssignMenuStrings(Context->BmmHiiHandle, &gBootOptionMenu);
  UINTN count = gBootOptionMenu.Count;
  if (count != 0) {
    OpcodeBuffer* options = AllocateOpcodeBuffer();
    UINT16 choice = static_cast<UINT16>(count);
    UINTN index = 0;
    for (ListEntry* link = gBootOptionMenu.Head.ForwardLink; link != &gBootOptionMenu.Head;
         link = link->ForwardLink, ++index) {
      MenuEntry* entry = MenuEntryOfLink(link);
      auto* option = static_cast<const LoadOptionContext*>(entry->Context);
      // Only the first entry of a number listed twice is the default.
      bool target = option->IsBootNext != 0 && choice == count;
      AppendOneOfOption(options, entry->DisplayStringId, target ? EFI_IFR_OPTION_DEFAULT : 0, EFI_IFR_TYPE_NUM_SIZE_16,
                        index);
      if (target) choice = static_cast<UINT16>(index);
    }
    AppendOneOfOption(options, page_string::None, choice == count ? EFI_IFR_OPTION_DEFAULT : 0,
                      EFI_IFR_TYPE_NUM_SIZE_16, count);
    AppendOneOf(maint_question::BootNext, offsetof(BmmData, BootNext), page_string::BootNextValue,
                page_string::BootNextHelp, 0, EFI_IFR_NUMERIC_SIZE_2, options);
    FreeOpcodeBuffer(options);
    Context->BmmData.BootNext = choice;
    Context->BmmOldData.BootNext = choice;
  }
  CompletePage(Context, maint_form::BootNext);
}
