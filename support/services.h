// The system table and service tables of the image that links the support library: the
// one record of them that the image's code, the support library's and the driver's alike,
// calls through. Each deliverable's entry point calls SupportInitialize before anything
// else; tests point it at the simulated platform's tables.
#pragma once

#include "uefi/tables.h"

struct SupportServices {
  EFI_SYSTEM_TABLE* SystemTable;
  EFI_BOOT_SERVICES* BootServices;
  EFI_RUNTIME_SERVICES* RuntimeServices;
};

extern constinit SupportServices gSupportServices;

void SupportInitialize(EFI_SYSTEM_TABLE* SystemTable);
