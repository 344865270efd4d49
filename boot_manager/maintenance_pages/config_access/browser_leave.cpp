// The end of a session the browser started: the browser reports each page it opens and
// closes to the callback questions on that page. Moving from the main page to another
// page first changes the goto taken (every goto of the main page takes the callback);
// the main page closing with no goto taken since it opened is the browser leaving the
// formset (Esc on the main page, or the browser closing), and the session ends there.
#include "boot_manager/maintenance_pages/config_access/page_actions.h"
#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/session/session.h"
#include "uefi/protocols/hii_config_access.h"

namespace {

// Reset System is on the main page only: its open and close are the main page's.
constexpr EFI_QUESTION_ID kMainPageQuestion = maint_question::ResetSystem;

}  // namespace

void TrackBrowserForm(EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId) {
  if (QuestionId != kMainPageQuestion) return;
  if (Action == EFI_BROWSER_ACTION_FORM_OPEN) {
    gMaintenanceSession.MainPageGotoTaken = false;
    return;
  }
  if (Action != EFI_BROWSER_ACTION_FORM_CLOSE) return;
  if (!gMaintenanceSession.MainPageGotoTaken && gMaintenanceSession.StartedByBrowser && SessionActive()) EndSession();
}

void NoteQuestionChanging() { gMaintenanceSession.MainPageGotoTaken = true; }
