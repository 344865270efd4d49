// The boot sector (BIOS parameter block) of a FAT file system: whether a block holds
// one, and its geometry. The FAT type follows from the count of clusters alone, as every
// FAT reader decides it: below 4085 FAT12, below 65525 FAT16, else FAT32.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct FatGeometry {
  int type = 0;  // 12, 16 or 32
  std::uint32_t bytes_per_sector = 0;
  std::uint64_t total_sectors = 0;
  std::uint64_t clusters = 0;
  std::string label;  // the boot sector's volume label, trailing spaces cut ("NO NAME" is none)
};

std::optional<FatGeometry> ReadFatBootSector(const std::vector<std::uint8_t>& sector);

}  // namespace sim
