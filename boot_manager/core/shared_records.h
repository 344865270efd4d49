// Library initialisation steps for the records shared with other drivers through the
// protocol database: the signal point list and BootManagerSharedState. An instance
// another driver installed first is adopted; otherwise the driver installs its own.
#pragma once

#include "uefi/status.h"

[[nodiscard]] EFI_STATUS FindOrCreateSignalPointList();
[[nodiscard]] EFI_STATUS FindOrCreateSharedState();
