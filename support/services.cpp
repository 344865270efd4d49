#include "support/services.h"

constinit SupportServices gSupportServices = {};

void SupportInitialize(EFI_SYSTEM_TABLE* SystemTable) {
  gSupportServices.SystemTable = SystemTable;
  gSupportServices.BootServices = SystemTable ? SystemTable->BootServices : nullptr;
  gSupportServices.RuntimeServices = SystemTable ? SystemTable->RuntimeServices : nullptr;
}
