#include "boot_manager/maintenance_pages/pages/page_frame.h"

#include "boot_manager/maintenance_pages/opcodes/form_update.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "boot_manager/maintenance_pages/pages/page_strings.h"

bool RefreshStartOpcodes(UINT16 LabelNumber) {
  FreeOpcodeBuffer(gPageOpcodes.StartOpcodes);
  gPageOpcodes.StartLabel = nullptr;
  gPageOpcodes.StartOpcodes = AllocateOpcodeBuffer();
  IfrExtendOpcode* label = AppendLabelOpcode(gPageOpcodes.StartOpcodes);
  if (label == nullptr) {
    FreeOpcodeBuffer(gPageOpcodes.StartOpcodes);
    gPageOpcodes.StartOpcodes = nullptr;
    return false;
  }
  // Set before anything else is appended: a growing buffer would move the label.
  label->ExtendOpCode = kIfrExtendLabel;
  label->Number = LabelNumber;
  gPageOpcodes.StartLabel = label;
  return true;
}

void StartPage(MaintenanceContext* Context, EFI_FORM_ID FormId) {
  RefreshStartOpcodes(FormId);
  if (Context->PageHasCommit == 0)
    AppendGoto(maint_form::Main, page_string::GoBackToMainPage, page_string::GoBackToMainPage, 0,
               maint_question::BackToMain);
}

void CompletePage(MaintenanceContext* Context, EFI_FORM_ID FormId) {
  if (Context->PageHasCommit != 0) {
    AppendSubtitle(page_string::Blank);
    AppendAction(maint_question::CommitChanges, page_string::CommitChangesAndExit);
  }
  AppendAction(maint_question::DiscardChanges, page_string::DiscardChangesAndExit);
  (void)UpdateFormArea(Context->BmmHiiHandle, &kMaintFormsGuid, FormId);  // a failed update keeps the old area
}

void CleanPage(MaintenanceContext* Context, EFI_FORM_ID FormId) {
  RefreshStartOpcodes(FormId);
  (void)UpdateFormArea(Context->BmmHiiHandle, &kMaintFormsGuid, FormId);  // a failed update keeps the old area
}
