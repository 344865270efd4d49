// "Commit Changes and Exit" and "Discard Changes and Exit": what each acts on is the
// page the user came from (PreviousPageId). A commit writes that page's variables; a
// discard gives BmmData back the values the page was built with.
#include "boot_manager/maintenance_pages/commits/boot_next_commit.h"
#include "boot_manager/maintenance_pages/commits/discards.h"
#include "boot_manager/maintenance_pages/commits/option_add.h"
#include "boot_manager/maintenance_pages/commits/option_delete.h"
#include "boot_manager/maintenance_pages/commits/option_order_commit.h"
#include "boot_manager/maintenance_pages/commits/timeout_commit.h"
#include "boot_manager/maintenance_pages/config_access/page_actions.h"
#include "boot_manager/maintenance_pages/consoles/console_commits.h"
#include "boot_manager/maintenance_pages/legacy_order/legacy_device_menus.h"
#include "boot_manager/maintenance_pages/menus/menu_builders.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "boot_manager/maintenance_pages/menus/menu_types.h"

namespace {

using PageCommit = EFI_STATUS (*)(MaintenanceContext* Context);
using PageDiscard = void (*)(MaintenanceContext* Context);

struct PageCommitEntry {
  EFI_FORM_ID First;
  EFI_FORM_ID Last;
  PageCommit Commit;
};

struct PageDiscardEntry {
  EFI_FORM_ID First;
  EFI_FORM_ID Last;
  PageDiscard Discard;
};

// The delete marks of BmmData go into the first 100 entries of Menu.
void CopyDeleteMarks(MaintenanceContext* Context, MenuList* Menu) {
  UINTN index = 0;
  for (ListEntry* link = Menu->Head.ForwardLink; link != &Menu->Head && index < kMaxMenuQuestions;
       link = link->ForwardLink, ++index)
    static_cast<LoadOptionContext*>(MenuEntryOfLink(link)->Context)->Deleted = Context->BmmData.OptionDelete[index];
}

// A deletion whose order list could not be written deleted nothing: the browser stays.
[[nodiscard]] EFI_STATUS CommitBootDeletions(MaintenanceContext* Context) {
  CopyDeleteMarks(Context, &gBootOptionMenu);
  return DeleteMarkedBootOptions();
}

[[nodiscard]] EFI_STATUS CommitDriverDeletions(MaintenanceContext* Context) {
  CopyDeleteMarks(Context, &gDriverOptionMenu);
  return DeleteMarkedDriverOptions();
}

// The driver option described on form 0x1010, for the handle chosen before it.
[[nodiscard]] EFI_STATUS CommitDriverOption(MaintenanceContext* Context) {
  ::BmmData& data = Context->BmmData;
  EFI_STATUS status =
      AddDriverOption(Context, data.DriverAddDescription, sizeof(data.DriverAddDescription), data.DriverAddOptionalData,
                      sizeof(data.DriverAddOptionalData), data.DriverAddReconnect);
  if (EFI_ERROR(status)) return status;
  BuildDriverOptionMenu(Context);
  AssignMenuStrings(Context->BmmHiiHandle, &gDriverOptionMenu);
  return EFI_SUCCESS;
}

// The browser always leaves a legacy order page: a class without a LegacyDevOrder
// record, or a variable that could not be used, keeps no one on the page.
[[nodiscard]] EFI_STATUS CommitLegacyOrderPage(MaintenanceContext* Context) {
  CommitLegacyOrder(Context);
  return EFI_SUCCESS;
}

// The console device pages: ConIn, ConOut or ErrOut from the console flags.
[[nodiscard]] EFI_STATUS CommitConsoleInput(MaintenanceContext* Context) {
  return CommitConsolePage(Context, maint_form::ConsoleInput);
}
[[nodiscard]] EFI_STATUS CommitConsoleOutput(MaintenanceContext* Context) {
  return CommitConsolePage(Context, maint_form::ConsoleOutput);
}
[[nodiscard]] EFI_STATUS CommitConsoleError(MaintenanceContext* Context) {
  return CommitConsolePage(Context, maint_form::ConsoleError);
}

constexpr PageCommitEntry kCommits[] = {
    {maint_form::DeleteBootOption, maint_form::DeleteBootOption, CommitBootDeletions},
    {maint_form::ChangeBootOrder, maint_form::ChangeBootOrder, CommitBootOrder},
    {maint_form::DeleteDriverOption, maint_form::DeleteDriverOption, CommitDriverDeletions},
    {maint_form::ChangeDriverOrder, maint_form::ChangeDriverOrder, CommitDriverOrder},
    {maint_form::ConsoleInput, maint_form::ConsoleInput, CommitConsoleInput},
    {maint_form::ConsoleOutput, maint_form::ConsoleOutput, CommitConsoleOutput},
    {maint_form::ConsoleError, maint_form::ConsoleError, CommitConsoleError},
    {maint_form::DriverOptionDescription, maint_form::DriverOptionDescription, CommitDriverOption},
    {maint_form::BootNext, maint_form::BootNext, CommitBootNext},
    {maint_form::TimeOut, maint_form::TimeOut, CommitTimeout},  // a failed write keeps the browser on the page
    {maint_form::ComSettings, maint_form::ComSettings, CommitComAttributes},  // serial terminal attributes
    {maint_form::LegacyFloppyOrder, maint_form::LegacyBevOrder, CommitLegacyOrderPage},
    {maint_form::ConsoleMode, maint_form::ConsoleMode, CommitConsoleMode},  // console text mode
};

void DiscardBootDeleteMarks(MaintenanceContext* Context) { DiscardDeleteMarks(Context, gBootOptionMenu.Count); }

void DiscardDriverDeleteMarks(MaintenanceContext* Context) { DiscardDeleteMarks(Context, gDriverOptionMenu.Count); }

constexpr PageDiscardEntry kDiscards[] = {
    {maint_form::DeleteBootOption, maint_form::DeleteBootOption, DiscardBootDeleteMarks},
    {maint_form::ChangeBootOrder, maint_form::ChangeBootOrder, DiscardOptionOrder},
    {maint_form::DeleteDriverOption, maint_form::DeleteDriverOption, DiscardDriverDeleteMarks},
    {maint_form::ChangeDriverOrder, maint_form::ChangeDriverOrder, DiscardOptionOrder},
    {maint_form::AddDriverOptionFile, maint_form::DriverOptionDescription, DiscardDriverDescription},
    {maint_form::BootNext, maint_form::BootNext, DiscardBootNext},
    {maint_form::TimeOut, maint_form::TimeOut, DiscardTimeout},
    {maint_form::ConsoleInput, maint_form::ConsoleError, DiscardConsoleSelection},
    {maint_form::ComSettings, maint_form::ComSettings, DiscardComAttributes},
    {maint_form::ConsoleMode, maint_form::ConsoleMode, DiscardConsoleMode},
};

}  // namespace

[[nodiscard]] EFI_STATUS CommitPage(MaintenanceContext* Context, EFI_FORM_ID PageId) {
  for (const PageCommitEntry& entry : kCommits) {
    if (PageId < entry.First || PageId > entry.Last) continue;
    return entry.Commit(Context);
  }
  return EFI_SUCCESS;  // a page without variables of its own
}

void DiscardPage(MaintenanceContext* Context, EFI_FORM_ID PageId) {
  for (const PageDiscardEntry& entry : kDiscards) {
    if (PageId >= entry.First && PageId <= entry.Last) {
      entry.Discard(Context);
      return;
    }
  }
}
