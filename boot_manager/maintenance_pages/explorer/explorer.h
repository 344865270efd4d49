// The file explorer (the ExplorerForms formset): the list of file systems and load-file
// devices, directory listings, the paths it builds, the list spliced into the explorer
// form, and the start of a chosen file. The lists are the file system and directory
// menus of the session; their entries carry a FileContext.
#pragma once

#include "boot_manager/maintenance_pages/menus/menu_types.h"
#include "uefi/status.h"

struct MaintenanceContext;

// Acts on a selection of the explorer's list (Key = 0x8000 + entry index; 0 before the
// list was built) in the explorer's current view and state. TRUE when the explorer form
// is to be left: the selection failed or named no entry.
BOOLEAN UpdateFileExplorer(MaintenanceContext* Context, UINT16 Key);

// The file system menu: every file system (without USB ones under the Setup USB boot
// restriction) and every load-file device but the driver's own. EFI_OUT_OF_RESOURCES
// when memory runs out (the entries built so far stay).
EFI_STATUS BuildFileSystemMenu();

// The directory menu for the chosen directory Entry: its subdirectories, then its files
// whose names contain ".EFI" in any letter case. The status of a failed open,
// EFI_NOT_FOUND without file information, EFI_INVALID_PARAMETER when Entry is not a
// directory, EFI_OUT_OF_RESOURCES when memory runs out.
[[nodiscard]] EFI_STATUS BuildDirectoryMenu(MaintenanceContext* Context, MenuEntry* Entry);

// Splices Menu into the explorer form as actions (a directory, or any entry when files
// are started) or gotos to the description form of the option being added.
EFI_STATUS ShowExplorerList(MaintenanceContext* Context, MenuList* Menu);

// Loads and starts the file of File through the platform's boot manager services. A
// failed start is reported through the boot failure signal point and, unless a handler
// reported it, the boot failure dialog. Returns the load's or the start's status.
EFI_STATUS BootFromFile(FileContext* File);
