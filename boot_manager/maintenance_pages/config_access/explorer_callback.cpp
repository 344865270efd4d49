// ExplorerCallback: the file explorer's questions. The form-open and form-close events
// of the hidden question 0x1117 start and end a session when the explorer was opened
// neither through the load-file handle nor from the maintenance pages (which keep their
// own session and the state they chose); a selection in the list opens a directory,
// starts a file or takes it for a new option; the description forms commit or discard
// the new boot or driver option.
#include "boot_manager/maintenance_pages/commits/option_add.h"
#include "boot_manager/maintenance_pages/config_access/config_access.h"
#include "boot_manager/maintenance_pages/explorer/explorer.h"
#include "boot_manager/maintenance_pages/menus/menu_builders.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "boot_manager/maintenance_pages/session/session.h"
#include "support/hii/config_strings.h"

namespace {

// A new option from the file the explorer took, described on the browser's FeData.
[[nodiscard]] EFI_STATUS CommitNewOption(MaintenanceContext* Context) {
  ::FeData& data = Context->FeData;
  EFI_STATUS status = EFI_SUCCESS;
  if (Context->ExplorerState == ExplorerAddBootOption) {
    status = AddBootOption(Context, data.Description, sizeof(data.Description), data.OptionalData,
                           sizeof(data.OptionalData));
    if (EFI_ERROR(status)) return status;
    BuildBootOptionMenu(Context);
    AssignMenuStrings(Context->FeHiiHandle, &gBootOptionMenu);
  } else if (Context->ExplorerState == ExplorerAddDriverOption) {
    status = AddDriverOption(Context, data.Description, sizeof(data.Description), data.OptionalData,
                             sizeof(data.OptionalData), data.Reconnect);
    if (EFI_ERROR(status)) return status;
    BuildDriverOptionMenu(Context);
    AssignMenuStrings(Context->FeHiiHandle, &gDriverOptionMenu);
  }
  return status;
}

}  // namespace

[[nodiscard]] EFI_STATUS EFIAPI ExplorerCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, EFI_BROWSER_ACTION Action,
                                                 EFI_QUESTION_ID QuestionId, UINT8, EFI_IFR_TYPE_VALUE* Value,
                                                 EFI_BROWSER_ACTION_REQUEST* ActionRequest) {
  MaintenanceContext* context = ContextOfExplorerAccess(This);
  if (context == nullptr) return EFI_INVALID_PARAMETER;
  const bool formEvents = !gMaintenanceSession.ExplorerViaLoadFile && QuestionId == explorer_question::FormEvents;
  if (Action == EFI_BROWSER_ACTION_FORM_OPEN) {
    if (!formEvents) return EFI_UNSUPPORTED;
    if (SessionActive() && context->ExplorerState != ExplorerInactive && !gMaintenanceSession.ExplorerOwnsSession) {
      // Opened from the maintenance pages, which chose what the explorer is for: their
      // session and state stay, the list starts again from the file systems.
      context->ExplorerView = ViewNotBuilt;
      UpdateFileExplorer(context, 0);
    } else if (!EFI_ERROR(StartSession())) {
      gMaintenanceSession.ExplorerOwnsSession = true;
      context->ExplorerState = ExplorerBootFromFile;
      UpdateFileExplorer(context, 0);
    }
    return EFI_UNSUPPORTED;
  }
  if (Action == EFI_BROWSER_ACTION_FORM_CLOSE) {
    // Only a session the explorer started ends with it; leaving for a description form
    // keeps the maintenance pages' session for the commit there.
    if (formEvents && gMaintenanceSession.ExplorerOwnsSession) EndSession();
    return EFI_UNSUPPORTED;
  }
  if (Action != EFI_BROWSER_ACTION_CHANGING && Action != EFI_BROWSER_ACTION_CHANGED) return EFI_UNSUPPORTED;
  // Without a session there are no menus to select from.
  if (!SessionActive()) return EFI_UNSUPPORTED;

  GetBrowserDataBlock(&kExplorerFormsGuid, kFeDataName, sizeof(context->FeData),
                      reinterpret_cast<UINT8*>(&context->FeData));

  if (Action == EFI_BROWSER_ACTION_CHANGED) {
    if (Value == nullptr || ActionRequest == nullptr) return EFI_INVALID_PARAMETER;
    switch (QuestionId) {
      case explorer_question::CommitBootOption:
      case explorer_question::CommitDriverOption: {
        EFI_STATUS status = CommitNewOption(context);
        if (EFI_ERROR(status)) return status;
        *ActionRequest = EFI_BROWSER_ACTION_REQUEST_EXIT;
        return status;
      }
      case explorer_question::DiscardBootOption:
      case explorer_question::DiscardDriverOption:
        context->FeData.Description[0] = 0;
        context->FeData.OptionalData[0] = 0;
        *ActionRequest = EFI_BROWSER_ACTION_REQUEST_EXIT;
        return EFI_SUCCESS;
      default:
        if (QuestionId < explorer_question::EntryBase) *ActionRequest = EFI_BROWSER_ACTION_REQUEST_EXIT;
        return EFI_SUCCESS;
    }
  }

  if (Value == nullptr) return EFI_INVALID_PARAMETER;
  if (QuestionId >= explorer_question::EntryBase && UpdateFileExplorer(context, QuestionId)) {
    context->ExplorerView = ViewNotBuilt;
    UpdateFileExplorer(context, 0);
    if (ActionRequest != nullptr) *ActionRequest = EFI_BROWSER_ACTION_REQUEST_EXIT;
  }
  return EFI_SUCCESS;
}
