// EFI_STATUS values as text for reports and messages: "EFI_NOT_FOUND", or the value in
// hex for a code without a name.
#pragma once

#include <string>

#include "uefi/status.h"

namespace sim {

std::string StatusName(EFI_STATUS status);

}  // namespace sim
