// Validation of every option of BootOrder against the devices present and the
// platform's settings: options whose device is gone or forbidden are deleted (after the
// platform's handlers saw the decision), and an option an operating system made for a
// loader the firmware made an option for replaces the firmware's one.
#pragma once

#include "uefi/status.h"

// Sets *UsbClassOptionSeen when a kept option is a USB class option. Returns the status
// of the final BootOrder write, EFI_NOT_FOUND when there is no BootOrder (or it cannot
// be read; nothing is written then).
EFI_STATUS ValidateBootOrderOptions(BOOLEAN* UsbClassOptionSeen);
