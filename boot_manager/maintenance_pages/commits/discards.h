// "Discard Changes and Exit": what each page's discard puts back into BmmData. No
// discard writes a variable; each returns its page's fields to the values the page was
// built with (or last committed), so the browser shows them again.
#pragma once

#include "boot_manager/maintenance_pages/session/maintenance_context.h"

// "Delete Boot Option" / "Delete Driver Option": the first min(EntryCount, 100) delete
// marks are cleared.
void DiscardDeleteMarks(MaintenanceContext* Context, UINTN EntryCount);
// "Change Boot Order" / "Change Driver Order": the order the page was built with.
void DiscardOptionOrder(MaintenanceContext* Context);
// "Set Boot Next Value": the choice the page was built with.
void DiscardBootNext(MaintenanceContext* Context);
// "Set Time Out Value": the time-out the page was built with.
void DiscardTimeout(MaintenanceContext* Context);
// The driver option pages (0x100E to 0x1010): description and optional data emptied.
void DiscardDriverDescription(MaintenanceContext* Context);
