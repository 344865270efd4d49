// Library initialisation steps that register the "BootLib" and "UtilityLib" string
// package lists, put the flash map's build information texts into "BootLib", and wait
// for the platform's boot manager services.
#pragma once

#include "uefi/status.h"

[[nodiscard]] EFI_STATUS RegisterBootLibStrings();
[[nodiscard]] EFI_STATUS RegisterUtilityLibStrings();
