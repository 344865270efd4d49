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
  EFI_STATUS status = AddDriverOption(Context, data.DriverAddDescription, sizeof(data.DriverAddDescription),
                                      data.DriverAddOptionalData, sizeof(data.DriverAddOptionalData),
                                      data.DriverAddReconnect);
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
[[nodiscard]] EFI_STATUS CommitConsoleInput(MaintenanceContext* Context) { return CommitConsolePage(Context,
                                            maint_form::ConsoleInput); }
[[nodiscard]] EFI_STATUS CommitConsoleOutput(MaintenanceContext* Context) {
  return CommitConsolePage(Context, maint_form::ConsoleOutput);
}
[[nodiscard]] EFI_STATUS CommitConsoleError(MaintenanceContext* Context) { return CommitConsolePage(Context,
                                            maint_form::ConsoleError); }

constexpr PageCommitEntry kCommits[] = {
    {0x1003, 0x1003, CommitBootDeletions},
    {0x1004, 0x1004, CommitBootOrder},
    {0x1006, 0x1006, CommitDriverDeletions},
    {0x1007, 0x1007, CommitDriverOrder},
    {0x1009, 0x1009, CommitConsoleInput},
    {0x100A, 0x100A, CommitConsoleOutput},
    {0x100B, 0x100B, CommitConsoleError},
    {0x1010, 0x1010, CommitDriverOption},
    {0x1011, 0x1011, CommitBootNext},
    {0x1012, 0x1012, CommitTimeout},  // a failed write keeps the browser on the page
    {0x1018, 0x1018, CommitComAttributes},  // serial terminal attributes
    {0x1019, 0x101D, CommitLegacyOrderPage},
    {0x1021, 0x1021, CommitConsoleMode},  // console text mode
};

void DiscardBootDeleteMarks(MaintenanceContext* Context) { DiscardDeleteMarks(Context, gBootOptionMenu.Count); }

void DiscardDriverDeleteMarks(MaintenanceContext* Context) { DiscardDeleteMarks(Context, gDriverOptionMenu.Count); }

constexpr PageDiscardEntry kDiscards[] = {
    {0x1003, 0x1003, DiscardBootDeleteMarks},   {0x1004, 0x1004, DiscardOptionOrder},
    {0x1006, 0x1006, DiscardDriverDeleteMarks}, {0x1007, 0x1007, DiscardOptionOrder},
    {0x100E, 0x1010, DiscardDriverDescription}, {0x1011, 0x1011, DiscardBootNext},
    {0x1012, 0x1012, DiscardTimeout},
    {0x1009, 0x100B, DiscardConsoleSelection},  {0x1018, 0x1018, DiscardComAttributes},
    {0x1021, 0x1021, DiscardConsoleMode},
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
