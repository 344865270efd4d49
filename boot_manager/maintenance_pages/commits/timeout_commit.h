// "Commit Changes and Exit" on the "Set Time Out Value" page: the time-out of BmmData
// becomes the Timeout variable.
#pragma once

#include "boot_manager/maintenance_pages/session/maintenance_context.h"
#include "uefi/status.h"

// Writes Timeout (2 bytes, attributes 7; also when the value did not change) and returns
// the write's status. Only a written value becomes the one a discard returns to.
[[nodiscard]] EFI_STATUS CommitTimeout(MaintenanceContext* Context);
