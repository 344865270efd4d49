// Status names in machine descriptions and scenario files ("EFI_DEVICE_ERROR") back to
// their values; the names are those sim::StatusName prints.
#pragma once

#include <optional>
#include <string_view>

#include "uefi/status.h"

namespace sim {

// A status name, or a number ("0x8000000000000007"); nullopt otherwise.
std::optional<EFI_STATUS> ParseStatusName(std::string_view text);

}  // namespace sim
