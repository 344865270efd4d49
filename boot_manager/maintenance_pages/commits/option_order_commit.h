// "Commit Changes and Exit" on the order pages: the order chosen on the page becomes
// BootOrder or DriverOrder, written whole or not at all, and the option menu is rebuilt.
#pragma once

#include "boot_manager/maintenance_pages/session/maintenance_context.h"
#include "uefi/status.h"

// The options the page placed (BmmData's order, at most min(menu count, 100) positions)
// move to the front of BootOrder; every other number keeps its relative order behind
// them. Without a BootOrder variable nothing is written and EFI_OUT_OF_RESOURCES is
// returned. Returns the status of the write (or of the read).
[[nodiscard]] EFI_STATUS CommitBootOrder(MaintenanceContext* Context);
// The same for DriverOrder; without a DriverOrder variable there is nothing to order
// and EFI_SUCCESS is returned.
[[nodiscard]] EFI_STATUS CommitDriverOrder(MaintenanceContext* Context);
