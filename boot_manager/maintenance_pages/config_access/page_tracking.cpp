// The page the user is on and the page before it, moved by every changing question.
#include "boot_manager/maintenance_pages/config_access/page_actions.h"
#include "boot_manager/maintenance_pages/forms/form_data.h"

namespace {

constexpr EFI_QUESTION_ID kLastPageQuestion = 0x10FF;  // ids below it name their own page

bool InRange(EFI_QUESTION_ID Id, EFI_QUESTION_ID First, EFI_QUESTION_ID Last) { return Id >= First && Id <= Last; }

}  // namespace

EFI_FORM_ID PageOfQuestion(EFI_QUESTION_ID QuestionId) {
  if (InRange(QuestionId, maint_question::DriverHandleBase, maint_question::DriverHandleBase + kGotoListQuestions - 1))
    return maint_form::DriverOptionDescription;
  if (QuestionId == maint_question::CommitChanges || QuestionId == maint_question::DiscardChanges)
    return maint_form::Main;
  if (InRange(QuestionId, maint_question::TerminalBase, maint_question::TerminalBase + kGotoListQuestions - 1))
    return maint_form::ComSettings;
  if (QuestionId != 0 && QuestionId < kLastPageQuestion) return QuestionId;
  return 0;
}

void TrackPage(MaintenanceContext* Context, EFI_QUESTION_ID QuestionId) {
  EFI_FORM_ID page = PageOfQuestion(QuestionId);
  if (page == 0) return;
  Context->PreviousPageId = Context->CurrentPageId;
  Context->CurrentPageId = page;
}
