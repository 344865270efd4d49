// "Commit Changes and Exit" on the "Set Boot Next Value" page: BootNext names the chosen
// boot option, or is deleted for "NONE".
#pragma once

#include "boot_manager/maintenance_pages/session/maintenance_context.h"
#include "uefi/status.h"

// BmmData's boot-next choice equal to the boot option menu's count ("NONE") deletes
// BootNext (a missing one is fine); a position in the menu writes BootNext (2 bytes,
// attributes 7) with that option's number, also when it already was the target; a
// choice past the menu gives EFI_INVALID_PARAMETER. Only what was written changes the
// entries' IsBootNext marks and the choice a discard returns to. Returns the status of
// the write or delete.
[[nodiscard]] EFI_STATUS CommitBootNext(MaintenanceContext* Context);
