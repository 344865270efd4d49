// The "Set Boot Next Value" page (form 0x1011): one choice among the boot options and
// "NONE", stored in BmmData as the position in the boot option menu (the menu's entry
// count for "NONE").
#pragma once

#include "boot_manager/maintenance_pages/session/maintenance_context.h"

// "Boot Next Value" (question 0x1202, BmmData offset 2) with the current BootNext target
// as its default, or "NONE" when no listed option is the target. An empty boot option
// menu gives a page with only the commit and discard actions. The choice it starts with
// is also kept in BmmOldData for the discard.
void BuildBootNextPage(MaintenanceContext* Context);
