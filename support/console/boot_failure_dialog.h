// The boot failure dialog: why a chosen boot option or file failed to start, shown
// through the platform's dialog service.
#pragma once

#include "uefi/status.h"

// Shows the dialog for a start that failed with Status: a Secure Boot violation with
// its title and signature text, any other failure with the device-failed text. Context
// is the failure's record as the boot failure signal point's handlers saw it; the
// dialog does not read it. Nothing happens without the dialog service.
void ShowBootFailureDialog(const void* Context, EFI_STATUS Status);
