// "Commit Changes and Exit" on the delete pages: the options whose menu entries carry a
// delete mark lose their Boot####/Driver#### variable, their number in the order
// variable and their menu entry.
#pragma once

#include "uefi/status.h"

// The order variable is written first, whole, without the marked numbers (every other
// number stays where it was, inactive and dangling ones included; a list left empty is
// deleted); if that write fails its error is returned and nothing is deleted. Then each
// marked option's variable is deleted (and BootNext, when it names the option) and its
// entry leaves the menu. Legacy boot options are never deleted here. Returns
// EFI_SUCCESS, or the first error of a variable delete.
[[nodiscard]] EFI_STATUS DeleteMarkedBootOptions();
// The same over the driver option menu, with DriverOrder and without BootNext.
[[nodiscard]] EFI_STATUS DeleteMarkedDriverOptions();
