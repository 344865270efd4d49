// Clean-up of BootOrder in a full enumeration: legacy options, repeated numbers and
// duplicate options, and repeated "Windows Boot Manager" options.
#pragma once

#include "uefi/status.h"

// RemoveLegacy TRUE deletes the legacy (BBS) options, FALSE every other option and
// PhysicalBootOrder first. Each decision is offered to the platform. A listed option
// whose variable is missing ends the call with EFI_OUT_OF_RESOURCES and nothing written;
// EFI_NOT_FOUND without BootOrder.
EFI_STATUS RemoveLegacyBootOptions(BOOLEAN RemoveLegacy);

// Drops repeated numbers (the first stays), then deletes every later option that repeats
// an earlier one: the same record, or the same device path and optional data with both
// descriptions beginning with the same device name. BootOrder is written only when
// something went.
EFI_STATUS RemoveDuplicateBootOptions();

// Deletes every later "Windows Boot Manager" option with the same device path as an
// earlier one, together with the option whose number is its number OR 0x3000.
EFI_STATUS RemoveDuplicateWindowsBootManagers();
