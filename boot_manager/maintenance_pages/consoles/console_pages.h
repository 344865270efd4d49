// The console pages of the boot maintenance manager: the device selection
// pages of console input, output and standard error (forms 0x1009, 0x100A, 0x100B),
// the attributes of one serial terminal (form 0x1018) and the console output mode
// (form 0x1021). Each page has a commit; each builder also records the values it put
// into BmmData in BmmOldData, so that "Discard Changes and Exit" can give them back.
#pragma once

#include "boot_manager/maintenance_pages/menus/menu_types.h"
#include "boot_manager/maintenance_pages/session/maintenance_context.h"

// One checkbox per console entry of Menu, then one per terminal (the terminal's flag
// for Page), at most 100 in all: question 0x13A6 + i at BmmData offset 422 + i, checked
// by default when the device is chosen.
void BuildConsoleSelectPage(EFI_FORM_ID Page, MenuList* Menu, MaintenanceContext* Context);

// The baud rate, data bits, parity, stop bits, terminal type and flow control of the
// terminal at CurrentTerminal; nothing is shown when there is no such terminal.
void BuildComAttributePage(MaintenanceContext* Context);

// The six COM attribute fields of From (BmmData offsets 1024 to 1029) into To: what the
// attribute page records when it is built or committed, and what its discard restores.
void CopyComAttributes(::BmmData* To, const ::BmmData& From);

// One option per text mode of the system console output that QueryMode accepts ("80 x
// 25"); the mode matching the console size PCDs is the stored one. Nothing is shown
// when the console has no mode.
void BuildConsoleModePage(MaintenanceContext* Context);
