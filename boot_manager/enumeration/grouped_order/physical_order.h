// Keeping PhysicalBootOrder in step with BootOrder at the start and at the end of an
// enumeration.
#pragma once

#include "uefi/base_types.h"
#include "uefi/status.h"

// With a physical BootOrder: PhysicalBootOrder becomes BootOrder and a stored
// VirtualBootOrder is rebuilt from it. With a grouped BootOrder: each group number is
// resolved to its members from the old PhysicalBootOrder, an option that names no
// device (the internal disk option) is left out, and VirtualBootOrder is deleted. Nothing while the virtual-order marker is installed. All-or-nothing: without
// pool no variable is written.
[[nodiscard]] EFI_STATUS SyncPhysicalOrderAtStart();

// PhysicalBootOrder = a physical BootOrder; deleted without BootOrder; left alone for a
// grouped BootOrder or while the virtual-order marker is installed.
EFI_STATUS UpdatePhysicalOrderAtEnd();
