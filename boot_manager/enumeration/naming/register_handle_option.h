// Registering the firmware-made option of a device handle: the handle's device path
// (USB devices in their USB WWID short form), a name, and the optional data "RC".
#pragma once

#include "uefi/status.h"

// The two bytes every firmware-made option carries as its optional data.
inline constexpr UINT8 kFirmwareOptionMark[2] = {'R', 'C'};

// Registers the option of Handle under Name; a null Name is replaced by the text of the
// device path. EFI_NOT_FOUND when the handle has no device path; the status of the
// registration otherwise.
[[nodiscard]] EFI_STATUS RegisterHandleOption(EFI_HANDLE Handle, const CHAR16* Name);
