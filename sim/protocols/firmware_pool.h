// Buffers that the simulated platform's protocols hand to their callers: boot-services
// pool of the active platform, which the caller frees with FreePool.
#pragma once

#include <cstddef>
#include <string_view>

#include "uefi/base_types.h"

namespace sim {

// Pool of Size bytes holding a copy of Bytes (when given), or null when the allocation
// fails.
void* AllocateFirmwarePool(std::size_t size, const void* bytes = nullptr);
// A NUL-terminated pool copy of Text.
CHAR16* FirmwarePoolString(std::u16string_view text);

}  // namespace sim
