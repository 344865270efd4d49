// The Selvane driver's library initialisation (eighteen steps, in order) and its
// teardown. A failed step leaves its state null and the sequence goes on.
#pragma once

#include "uefi/tables.h"

// Statuses of the steps, in order (index 0 is step 1); for tests and diagnostics.
inline constexpr UINTN kLibraryInitSteps = 18;
struct LibraryInitResult {
  EFI_STATUS Step[kLibraryInitSteps];
};

LibraryInitResult LibraryInitialize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
// The steps the entry skipped or failed for want of pool (the shared record and then
// the boot library strings), run again when the enumeration starts: without them a
// boot would validate before the hand-over check and name every device by its path.
void CompleteSharedStateSetUp();
// Undoes what the initialisation and the entry point set up, except the shared records,
// the HII packages and the setup-forms handler registration kept by design.
void LibraryTeardown();
