// The start of a boot maintenance session: every controller connected (once per boot),
// so that every device has its handles, then the boot option enumeration.
#pragma once

#include "uefi/status.h"

// Connects every handle's controllers recursively; only the first call does anything.
void ConnectAllControllersOnce();

// The session start; returns the status of the enumeration.
EFI_STATUS StartMaintenanceSession();
