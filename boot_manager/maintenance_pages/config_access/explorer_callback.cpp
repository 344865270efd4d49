// ExplorerCallback: the file explorer's questions. Until the explorer's list is built
// it answers EFI_UNSUPPORTED, so the browser goes on with its own handling.
#include "boot_manager/maintenance_pages/config_access/config_access.h"

EFI_STATUS EFIAPI ExplorerCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, EFI_BROWSER_ACTION Action,
                                   EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE* Value,
                                   EFI_BROWSER_ACTION_REQUEST* ActionRequest) {
  return EFI_UNSUPPORTED;
}
