// "Commit Changes and Exit" and "Discard Changes and Exit": what each acts on is the
// page the user came from (PreviousPageId). A commit writes that page's variables; a
// discard gives BmmData back the values the page was built with.
#include "boot_manager/maintenance_pages/commits/discards.h"
#include "boot_manager/maintenance_pages/commits/timeout_commit.h"
#include "boot_manager/maintenance_pages/config_access/page_actions.h"
#include "boot_manager/maintenance_pages/menus/menu_types.h"

namespace {

using PageCommit = EFI_STATUS (*)(MaintenanceContext* Context);
using PageDiscard = void (*)(MaintenanceContext* Context);

struct PageCommitEntry {
  EFI_FORM_ID First;
  EFI_FORM_ID Last;
  PageCommit Commit;  // null: the page's commit is not in this driver yet (EFI_UNSUPPORTED)
};

struct PageDiscardEntry {
  EFI_FORM_ID First;
  EFI_FORM_ID Last;
  PageDiscard Discard;
};

// The write's status does not decide whether the browser leaves.
EFI_STATUS CommitTimeoutPage(MaintenanceContext* Context) {
  CommitTimeout(Context);
  return EFI_SUCCESS;
}

constexpr PageCommitEntry kCommits[] = {
    {0x1003, 0x1003, nullptr},  // delete marks into the boot option menu, DeleteMarkedBootOptions
    {0x1004, 0x1004, nullptr},  // CommitBootOrder
    {0x1006, 0x1006, nullptr},  // delete marks into the driver option menu, DeleteMarkedDriverOptions
    {0x1007, 0x1007, nullptr},  // CommitDriverOrder
    {0x1009, 0x100B, nullptr},  // ConIn, ConOut or ErrOut from the console flags
    {0x1010, 0x1010, nullptr},  // AddDriverOption from BmmData
    {0x1011, 0x1011, nullptr},  // CommitBootNext
    {0x1012, 0x1012, CommitTimeoutPage},
    {0x1018, 0x1018, nullptr},  // serial terminal attributes
    {0x1019, 0x101D, nullptr},  // legacy device order
    {0x1021, 0x1021, nullptr},  // console text mode
};

void DiscardBootDeleteMarks(MaintenanceContext* Context) { DiscardDeleteMarks(Context, gBootOptionMenu.Count); }

void DiscardDriverDeleteMarks(MaintenanceContext* Context) { DiscardDeleteMarks(Context, gDriverOptionMenu.Count); }

constexpr PageDiscardEntry kDiscards[] = {
    {0x1003, 0x1003, DiscardBootDeleteMarks},   {0x1004, 0x1004, DiscardOptionOrder},
    {0x1006, 0x1006, DiscardDriverDeleteMarks}, {0x1007, 0x1007, DiscardOptionOrder},
    {0x100E, 0x1010, DiscardDriverDescription}, {0x1011, 0x1011, DiscardBootNext},
    {0x1012, 0x1012, DiscardTimeout},
};

}  // namespace

EFI_STATUS CommitPage(MaintenanceContext* Context, EFI_FORM_ID PageId) {
  for (const PageCommitEntry& entry : kCommits) {
    if (PageId < entry.First || PageId > entry.Last) continue;
    return entry.Commit != nullptr ? entry.Commit(Context) : EFI_UNSUPPORTED;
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
