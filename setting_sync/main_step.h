// The main step of the driver: consult the gate, then synchronise now when the
// mailbox is present, or wait for it with a protocol notification.
#pragma once

#include "uefi/status.h"

[[nodiscard]] EFI_STATUS RunMainStep();
