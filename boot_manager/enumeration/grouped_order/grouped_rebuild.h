// The physical BootOrder turned into its grouped form at the end of an enumeration.
#pragma once

#include "uefi/status.h"

// Reads BootOrder, switches to the physical-order marker, and when BootOrder is physical
// writes its grouped form (groups in place of their members, the internal disk option
// added). VirtualBootOrder is deleted once a previous grouped order was found.
// EFI_NOT_FOUND without BootOrder; when the marker cannot be switched, or a conversion
// fails, the error is returned at once and no variable is written (an internal disk option made for it is deleted again). The
// caller installs the virtual-order marker afterwards.
[[nodiscard]] EFI_STATUS RebuildGroupedBootOrder();
