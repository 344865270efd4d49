// The system table and service tables of the image that links the support library.
// Each deliverable's entry point calls SupportInitialize before anything else; tests
// point it at the simulated platform's tables.
#pragma once

#include "uefi/tables.h"

struct SupportServices {
  EFI_HANDLE ImageHandle;
  EFI_SYSTEM_TABLE* SystemTable;
  EFI_BOOT_SERVICES* BootServices;
  EFI_RUNTIME_SERVICES* RuntimeServices;
};

extern constinit SupportServices gSupportServices;

void SupportInitialize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
