// The standard CRC-32 (polynomial 0x04C11DB7, reflected, initial and final value all
// ones), as CalculateCrc32 and the table headers use it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "uefi/tables.h"

namespace sim {

std::uint32_t Crc32(const void* data, std::size_t size);
// Recomputes a table's header CRC over its HeaderSize bytes.
void UpdateTableCrc(EFI_TABLE_HEADER* header);

}  // namespace sim
