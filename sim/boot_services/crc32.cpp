/*
 * Computes CRC-32 one byte at a time from a table built at compile time, and uses it to seal table
 * headers.
 */
#include "sim/boot_services/crc32.h"

#include <array>

namespace sim {

namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    // For index 128, seven shifts give 1 and the eighth gives 0xEDB88320, the bit-reversed
    // polynomial.
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

std::uint32_t Crc32(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = kTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void UpdateTableCrc(EFI_TABLE_HEADER* header) {
  // The field lies inside the bytes being summed, so it must be zero first.
  header->CRC32 = 0;
  header->CRC32 = Crc32(header, header->HeaderSize);
}

}  // namespace sim
