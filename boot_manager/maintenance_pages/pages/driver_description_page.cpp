#include "boot_manager/maintenance_pages/pages/driver_description_page.h"

#include "boot_manager/maintenance_pages/menus/menu_types.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "boot_manager/maintenance_pages/pages/page_frame.h"
#include "boot_manager/maintenance_pages/pages/page_strings.h"

void BuildDriverDescriptionPage(MaintenanceContext* Context) {
  // The 16-bit word at offset 414 is set to 1: its high byte, the reconnect flag, is 0.
  Context->BmmData.Unused414 = 1;
  Context->BmmData.DriverAddReconnect = 0;
  Context->PageHasCommit = 1;
  StartPage(Context, maint_form::DriverOptionDescription);
  if (Context->CurrentEntry != nullptr) AppendSubtitle(Context->CurrentEntry->DisplayStringId);
  AppendString(maint_question::DriverAddDescription, offsetof(BmmData, DriverAddDescription),
               page_string::InputDescription);
  AppendCheckbox(maint_question::DriverAddReconnect, offsetof(BmmData, DriverAddReconnect),
                 page_string::LoadOptionReconnect, page_string::LoadOptionReconnect, 0);
  AppendString(maint_question::DriverAddOptionalData, offsetof(BmmData, DriverAddOptionalData),
               page_string::InputOptionalData);
  CompletePage(Context, maint_form::DriverOptionDescription);
}
