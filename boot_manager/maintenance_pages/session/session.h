// The boot maintenance session: the menus, opcode buffers, string id pools and page
// state that exist while the pages are in use. A session starts when the file explorer
// is opened (through the load-file handle or the explorer's own form-open event) and
// ends when it is left; every start rebuilds the menus from the variables and devices
// present at that moment, every end frees what the start allocated.
#pragma once

#include "boot_manager/maintenance_pages/menus/menu_types.h"
#include "uefi/status.h"

struct EFI_FORM_BROWSER2_PROTOCOL;

// The scratch block: the records the pages work on while an option is being added.
struct SessionScratch {
  LoadOptionContext LoadContext;
  FileContext File;
  HandleContext Handle;
  MenuEntry Entry;
};

// Module-wide; zero at load; tests reset it.
struct MaintenanceSession {
  EFI_FORM_BROWSER2_PROTOCOL* FormBrowser;
  bool ExplorerViaLoadFile;  // MaintenanceLoadFile is inside SendForm
  bool ExplorerOwnsSession;  // the explorer's own form-open started the session
  SessionScratch* Scratch;
  bool StartedByBrowser;   // the pages' own callback started this session
  bool MainPageGotoTaken;  // a question of the main page changed since the page opened
};

extern constinit MaintenanceSession gMaintenanceSession;

// Whether a session holds its menus and buffers now.
bool SessionActive();

// Ends a session that is still active, connects every controller (once per boot), enumerates the boot options, then sets up
// the page state, the opcode buffers, the string id pools and the menus, fills the
// delete pages, the first serial terminal's attribute page and the legacy order gotos.
// EFI_NOT_READY when the forms were never installed; the locate status without a forms browser; EFI_OUT_OF_RESOURCES when
// memory runs out. A failed start leaves what it allocated for EndSession.
[[nodiscard]] EFI_STATUS StartSession();

// Frees the menus, the string id pools, the opcode buffers and the scratch block; the
// forms, their configuration access and the MaintenanceContext stay.
void EndSession();

// Forgets the session (tests; its buffers belong to the platform's pool).
void ResetMaintenanceSession();
