// EFI_STATUS values by name ("EFI_NOT_FOUND"), for machine descriptions, run reports
// and golden files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "uefi/status.h"

namespace sim {

// The status's name, or "0x8000000000000063"-style hex for a value without one.
std::string StatusName(EFI_STATUS status);
// A name from the table, or a number ("0x8000000000000007"); nullopt otherwise.
std::optional<EFI_STATUS> ParseStatusName(std::string_view text);

}  // namespace sim
