// The members of the two configuration access protocols: BmmExtractConfig, MaintRouteConfig
// and BmmCallback for MaintForms; ExplorerExtractConfig, MaintRouteConfig and
// ExplorerCallback for ExplorerForms. Until the pages' storage and callbacks are built they
// answer as a driver with nothing to give or take: the extract and route calls report
// EFI_NOT_FOUND with the progress at the start of the request, and the callbacks
// EFI_UNSUPPORTED, so the browser goes on with its own handling.
#pragma once

#include "uefi/protocols/hii_config_access.h"

EFI_STATUS EFIAPI BmmExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, const CHAR16* Request,
                                   CHAR16** Progress, CHAR16** Results);
EFI_STATUS EFIAPI ExplorerExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, const CHAR16* Request,
                                        CHAR16** Progress, CHAR16** Results);
EFI_STATUS EFIAPI MaintRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, const CHAR16* Configuration,
                                   CHAR16** Progress);
EFI_STATUS EFIAPI BmmCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, EFI_BROWSER_ACTION Action,
                              EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE* Value,
                              EFI_BROWSER_ACTION_REQUEST* ActionRequest);
EFI_STATUS EFIAPI ExplorerCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, EFI_BROWSER_ACTION Action,
                                   EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE* Value,
                                   EFI_BROWSER_ACTION_REQUEST* ActionRequest);
