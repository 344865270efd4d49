/*
 * Keeps the one global record of firmware tables and fills it; a null system table leaves both
 * service pointers null.
 */
#include "support/services.h"

constinit SupportServices gSupportServices = {};

void SupportInitialize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  gSupportServices.ImageHandle = ImageHandle;
  gSupportServices.SystemTable = SystemTable;
  gSupportServices.BootServices = SystemTable ? SystemTable->BootServices : nullptr;
  gSupportServices.RuntimeServices = SystemTable ? SystemTable->RuntimeServices : nullptr;
}
