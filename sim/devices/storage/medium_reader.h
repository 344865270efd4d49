// Reading a medium's blocks for the readers of its structures (partition tables, boot
// catalogue, FAT boot sector): plain functions over whatever bytes a medium holds.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

struct MediumReader {
  std::uint32_t block_size = 512;
  std::uint64_t blocks = 0;
  // Fills `out` with `count` blocks from `lba` on; false when they cannot be read.
  std::function<bool(std::uint64_t lba, std::uint64_t count, std::uint8_t* out)> read;

  // The blocks, or empty when they lie (partly) off the medium or cannot be read.
  std::vector<std::uint8_t> Blocks(std::uint64_t lba, std::uint64_t count) const;
};

// Little-endian fields of a structure read from a medium; bytes past its end read as zero.
std::uint64_t LittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t size);

}  // namespace sim
