// The whole-volume option of a removable-media or default-file volume, named after its
// device class (or the platform's vendor device kind) and the disk's model name.
#pragma once

#include "uefi/status.h"

// Name buffers of whole-volume options, in characters, terminator included.
inline constexpr UINTN kVolumeNameCharacters = 128;

// Registers the option of the volume on Handle. EFI_NOT_FOUND when the handle has no
// device path; otherwise the status of the registration.
[[nodiscard]] EFI_STATUS NameVolumeOption(EFI_HANDLE Handle);
