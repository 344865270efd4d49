// The "Delete Boot Option" (form 0x1003) and "Delete Driver Option" (form 0x1006) pages:
// one checkbox per option, stored as the option's delete mark in BmmData.
#pragma once

#include "boot_manager/maintenance_pages/session/maintenance_context.h"

// A checkbox 0x159C + i at BmmData offset 924 + i for each of the first 100 boot option
// entries but legacy (BBS) ones, which cannot be deleted here. Every one of those
// entries, legacy ones included, starts unmarked, so no mark left over from another page
// can delete an option that this page does not show.
void BuildBootDeletePage(MaintenanceContext* Context);
// The same over the driver option menu, legacy options included.
void BuildDriverDeletePage(MaintenanceContext* Context);
