// Deleting the options of a volume that no longer gets one: by the handle's device path
// (the first option) or by a path (every option). Options stored in USB WWID short form
// are compared in their full form.
#pragma once

#include "uefi/base_types.h"
#include "uefi/device_path.h"
#include "uefi/status.h"

// Deletes the first BootOrder option whose path equals Handle's device path byte for
// byte and writes BootOrder. A listed option whose variable is missing ends the call
// with EFI_OUT_OF_RESOURCES and nothing written (as does one that cannot be read).
// Rule is the decision trace's reason for the deletion.
EFI_STATUS DeleteOptionForHandle(EFI_HANDLE Handle, const CHAR8* Rule = "deleted: volume gets no option");

// Deletes every BootOrder option whose path equals DevicePath; listed numbers without a
// variable are dropped from the list. Writes BootOrder.
EFI_STATUS DeleteOptionsForPath(const EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                                const CHAR8* Rule = "deleted: volume gets no option");
