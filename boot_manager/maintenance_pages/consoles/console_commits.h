// "Commit Changes and Exit" and "Discard Changes and Exit" of the console pages.
#pragma once

#include "boot_manager/maintenance_pages/session/maintenance_context.h"

// Console input, output or standard error page (PreviousPageId 0x1009, 0x100A,
// 0x100B): the checkboxes go into the console entries and the terminals' flags for the
// page, then ConIn, ConOut or ErrOut is rewritten. EFI_ABORTED, with nothing changed
// (menus or variables), when the page had more than 100 entries; EFI_SUCCESS otherwise,
// whatever the variable write reports.
[[nodiscard]] EFI_STATUS CommitConsolePage(MaintenanceContext* Context, EFI_FORM_ID Page);

// COM attribute page (0x1018): the indexes of BmmData become the settings of the
// terminal at CurrentTerminal, its own path takes them, and ConIn, ConOut and ErrOut are
// rewritten. EFI_ABORTED without such a terminal or on an index out of range (the
// index fields already taken stay; nothing is written).
[[nodiscard]] EFI_STATUS CommitComAttributes(MaintenanceContext* Context);

// Console mode page (0x1021): the console size PCDs get the columns and rows of the
// chosen mode when the console output accepts it. EFI_SUCCESS.
[[nodiscard]] EFI_STATUS CommitConsoleMode(MaintenanceContext* Context);

// The discards: BmmData gets back what the page was built with.
void DiscardConsoleSelection(MaintenanceContext* Context);
void DiscardComAttributes(MaintenanceContext* Context);
void DiscardConsoleMode(MaintenanceContext* Context);
