/*
 * Gives structure readers bounds-checked blocks and little-endian fields.
 */
#include "sim/devices/storage/medium_reader.h"

namespace sim {

std::vector<std::uint8_t> MediumReader::Blocks(std::uint64_t lba, std::uint64_t count) const {
  // Comparing with blocks - lba avoids the overflow that lba + count could have; the last test
  // does the same for the byte size.
  if (count == 0 || lba >= blocks || count > blocks - lba || count > (UINT64_MAX / block_size)) return {};
  std::vector<std::uint8_t> bytes(count * block_size);
  if (!read || !read(lba, count, bytes.data())) return {};
  return bytes;
}

std::uint64_t LittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t size) {
  std::uint64_t value = 0;
  // Goes from the highest byte down: bytes 34 12 give 0x12, then 0x1234.
  for (std::size_t i = size; i-- > 0;) {
    std::size_t at = offset + i;
    value = (value << 8) | (at < bytes.size() ? bytes[at] : 0);
  }
  return value;
}

}  // namespace sim
