// The members of the two configuration access protocols: BmmExtractConfig,
// MaintRouteConfig and BmmCallback for MaintForms; ExplorerExtractConfig,
// MaintRouteConfig and ExplorerCallback for ExplorerForms.
//
// BmmData travels to the browser as one block (offset 0, width 1564); FeData lives only
// in the browser's own storage. Routed configuration is accepted and not stored: the
// pages take effect through their commit actions. Callbacks track the page the user is
// on, build the page a question opens, and commit or discard the page the user came
// from.
#pragma once

#include "uefi/protocols/hii_config_access.h"

struct MaintenanceContext;

[[nodiscard]] EFI_STATUS EFIAPI BmmExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, const CHAR16* Request,
                                                 CHAR16** Progress, CHAR16** Results);
[[nodiscard]] EFI_STATUS EFIAPI ExplorerExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, const CHAR16* Request,
                                                      CHAR16** Progress, CHAR16** Results);
[[nodiscard]] EFI_STATUS EFIAPI MaintRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This,
                                                 const CHAR16* Configuration, CHAR16** Progress);
[[nodiscard]] EFI_STATUS EFIAPI BmmCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, EFI_BROWSER_ACTION Action,
                                            EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE* Value,
                                            EFI_BROWSER_ACTION_REQUEST* ActionRequest);
[[nodiscard]] EFI_STATUS EFIAPI ExplorerCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, EFI_BROWSER_ACTION Action,
                                                 EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE* Value,
                                                 EFI_BROWSER_ACTION_REQUEST* ActionRequest);

// The context whose BmmConfigAccess or FeConfigAccess This is; null for anything else.
MaintenanceContext* ContextOfBmmAccess(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This);
MaintenanceContext* ContextOfExplorerAccess(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This);
