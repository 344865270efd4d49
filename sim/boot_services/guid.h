// Ordering and text form of GUIDs for the simulator's own tables.
#pragma once

#include <cstring>
#include <string>

#include "uefi/base_types.h"

namespace sim {

struct GuidLess {
  bool operator()(const EFI_GUID& a, const EFI_GUID& b) const { return std::memcmp(&a, &b, sizeof(EFI_GUID)) < 0; }
};

}  // namespace sim
