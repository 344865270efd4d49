// What the commits of the boot maintenance pages share about option variables: deleting
// a global variable that exists, the order variable of each option kind, and the first
// option number that neither the order list nor an option variable uses.
#pragma once

#include "boot_manager/load_options/option_variable_name.h"
#include "uefi/status.h"

// Deletes Name in the global namespace (attributes 7, size 0) when it exists and returns
// the delete's status; EFI_NOT_FOUND when it does not exist.
[[nodiscard]] EFI_STATUS DeleteGlobalVariable(const CHAR16* Name);

// "BootOrder" or "DriverOrder".
const CHAR16* OrderVariableName(OptionKind Kind);

// The first number from 0 up that the kind's order variable does not hold and for which
// no Boot####/Driver#### variable exists. EFI_OUT_OF_RESOURCES when every number is
// taken or the order variable cannot be read for lack of pool (then nothing is known).
[[nodiscard]] EFI_STATUS FindFreeOptionNumber(OptionKind Kind, UINT16* Number);

// Reads the kind's order list into new pool: EFI_SUCCESS with *Order null and *Count 0
// when the variable does not exist; another error (nothing returned) when it exists but
// cannot be read. An odd trailing byte is not counted.
[[nodiscard]] EFI_STATUS ReadOrderList(OptionKind Kind, UINT16** Order, UINTN* Count);
