#include "boot_manager/maintenance_pages/commits/timeout_commit.h"

#include "boot_manager/load_options/boot_option_variables.h"
#include "support/services.h"
#include "uefi/tables.h"

[[nodiscard]] EFI_STATUS CommitTimeout(MaintenanceContext* Context) {
  UINT16 timeout = Context->BmmData.BootTimeOut;
  EFI_STATUS status = gSupportServices.RuntimeServices->SetVariable(u"Timeout", &EFI_GLOBAL_VARIABLE,
                                                                    kBootVariableAttributes, sizeof(timeout), &timeout);
  if (!EFI_ERROR(status)) Context->BmmOldData.BootTimeOut = timeout;
  return status;
}
