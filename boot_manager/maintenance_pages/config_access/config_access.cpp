#include "boot_manager/maintenance_pages/config_access/config_access.h"

namespace {

EFI_STATUS NothingToExtract(const CHAR16* Request, CHAR16** Progress, CHAR16** Results) {
  if (Progress == nullptr || Results == nullptr) return EFI_INVALID_PARAMETER;
  *Progress = const_cast<CHAR16*>(Request);
  *Results = nullptr;
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_STATUS EFIAPI BmmExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, const CHAR16* Request,
                                   CHAR16** Progress, CHAR16** Results) {
  return NothingToExtract(Request, Progress, Results);
}

EFI_STATUS EFIAPI ExplorerExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, const CHAR16* Request,
                                        CHAR16** Progress, CHAR16** Results) {
  return NothingToExtract(Request, Progress, Results);
}

EFI_STATUS EFIAPI MaintRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, const CHAR16* Configuration,
                                   CHAR16** Progress) {
  if (Progress == nullptr) return EFI_INVALID_PARAMETER;
  *Progress = const_cast<CHAR16*>(Configuration);
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI BmmCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, EFI_BROWSER_ACTION Action,
                              EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE* Value,
                              EFI_BROWSER_ACTION_REQUEST* ActionRequest) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ExplorerCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, EFI_BROWSER_ACTION Action,
                                   EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE* Value,
                                   EFI_BROWSER_ACTION_REQUEST* ActionRequest) {
  return EFI_UNSUPPORTED;
}
