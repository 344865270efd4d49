// Texts of UEFI status codes for the `r` directive.
#pragma once

#include "uefi/base_types.h"

// The text of Status, or null when the table has none (the engine then prints the
// low 32 bits in hexadecimal).
const CHAR8* StatusText(EFI_STATUS Status);
