// The "Change Boot Order" (form 0x1004) and "Change Driver Order" (form 0x1007) pages:
// one ordered list of the menu's options, stored in BmmData as option number + 1 per
// position.
#pragma once

#include "boot_manager/maintenance_pages/menus/menu_types.h"
#include "boot_manager/maintenance_pages/session/maintenance_context.h"

// Builds the order page of Menu (the boot or the driver option menu). Of a run of legacy
// options of one BBS device type only the first is offered (UEFI options between them
// do not end the run); at most 100 positions. The order it starts with is also kept in
// BmmOldData for the discard.
void BuildOrderPage(MenuList* Menu, MaintenanceContext* Context);

// Empties the form of QuestionId, then builds its page again: 0x1004 the boot order,
// 0x1007 the driver order, 0x1009 to 0x100B the console input, output and standard
// error selection.
void RefreshOrderOrConsolePage(EFI_QUESTION_ID QuestionId, MaintenanceContext* Context);
