// The "Modify Driver Option Description" page (form 0x1010), shown after a driver handle
// was chosen under "Add Driver Option Using Handle": the description, the reconnect flag
// and the optional data of the driver option to add.
#pragma once

#include "boot_manager/maintenance_pages/session/maintenance_context.h"

// The chosen handle's name as a subtitle, then "Input the description" (0x120E, offset
// 14), "Load Option Reconnect" (0x139F, offset 415, starting off) and "Input Optional
// Data" (0x12D6, offset 214).
void BuildDriverDescriptionPage(MaintenanceContext* Context);
