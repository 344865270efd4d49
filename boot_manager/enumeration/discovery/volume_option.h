// The whole-volume option of a volume, named after its device class in the current
// language by the naming code, and the naming counters each file-system pass restarts.
#pragma once

#include "uefi/status.h"

EFI_STATUS RegisterWholeVolumeOption(EFI_HANDLE Handle);
void ClearVolumeNameCounters();
