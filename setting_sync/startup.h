// Start-up steps of the driver: keep the tables, locate the device path utilities and
// the HOB list, wait on the power-management timer, and ask whether it runs in SMM.
// Their statuses are ignored.
#pragma once

#include "uefi/tables.h"

void RunStartupSteps(EFI_SYSTEM_TABLE* SystemTable);
