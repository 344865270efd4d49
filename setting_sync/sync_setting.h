// The synchronisation: read the setting through the mailbox, ask the platform which
// value it should have, and write and commit the new value when the two disagree.
#pragma once

#include "uefi/base_types.h"

// Called directly with a null event, or as the notification function of the event
// that waits for the mailbox; Context is not used. The event, if any, is closed once
// both platform protocols were found, so a notification runs the work at most once.
void EFIAPI SyncSetting(EFI_EVENT Event, void* Context);
