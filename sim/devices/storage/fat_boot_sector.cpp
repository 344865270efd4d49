/*
 * Decides whether a sector begins a FAT volume and derives the geometry from its parameter block.
 * ReadFatBootSector rejects on signature and jump byte first and on field ranges next, so the
 * divisions that follow meet no zero divisor. The label is read last, because its place depends on
 * the type that the cluster count gives.
 */
#include "sim/devices/storage/fat_boot_sector.h"

#include "sim/devices/storage/medium_reader.h"

namespace sim {
namespace {

bool PowerOfTwo(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Needs offset + 11 bytes in the sector: the caller passes 43 or 71, within its 512-byte minimum.
std::string LabelAt(const std::vector<std::uint8_t>& sector, std::size_t offset) {
  std::string label(sector.begin() + offset, sector.begin() + offset + 11);
  while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
  for (char& c : label)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '_';
  return label == "NO NAME" ? std::string() : label;
}

}  // namespace

std::optional<FatGeometry> ReadFatBootSector(const std::vector<std::uint8_t>& sector) {
  if (sector.size() < 512 || sector[510] != 0x55 || sector[511] != 0xAA) return std::nullopt;
  if (sector[0] != 0xEB && sector[0] != 0xE9) return std::nullopt;
  FatGeometry fat;
  fat.bytes_per_sector = static_cast<std::uint32_t>(LittleEndian(sector, 11, 2));
  std::uint64_t per_cluster = sector[13];
  std::uint64_t reserved = LittleEndian(sector, 14, 2);
  std::uint64_t fats = sector[16];
  std::uint64_t root_entries = LittleEndian(sector, 17, 2);
  fat.total_sectors = LittleEndian(sector, 19, 2);
  // A zero 16-bit count means that the total is in the 32-bit field.
  if (fat.total_sectors == 0) fat.total_sectors = LittleEndian(sector, 32, 4);
  std::uint64_t fat_sectors = LittleEndian(sector, 22, 2);
  if (fat_sectors == 0) fat_sectors = LittleEndian(sector, 36, 4);
  if (fat.bytes_per_sector < 512 || fat.bytes_per_sector > 4096 || !PowerOfTwo(fat.bytes_per_sector) ||
      !PowerOfTwo(per_cluster) || reserved == 0 || fats == 0 || fat_sectors == 0)
    return std::nullopt;
  // Rounds the 32-byte root entries up to whole sectors: 512 entries at 512 bytes per sector give
  // (16384 + 511) / 512 = 32.
  std::uint64_t root_sectors = (root_entries * 32 + fat.bytes_per_sector - 1) / fat.bytes_per_sector;
  std::uint64_t overhead = reserved + fats * fat_sectors + root_sectors;
  // Keeps the subtraction below from wrapping and leaves at least one data sector.
  if (overhead >= fat.total_sectors) return std::nullopt;
  fat.clusters = (fat.total_sectors - overhead) / per_cluster;
  fat.type = fat.clusters < 4085 ? 12 : fat.clusters < 65525 ? 16 : 32;
  // FAT32 keeps its root directory in clusters, so a fixed root area contradicts the type.
  if (fat.type == 32 && root_entries != 0) return std::nullopt;
  std::size_t extended = fat.type == 32 ? 64 : 36;  // the extended boot signature's offset
  if (sector[extended + 2] == 0x29) fat.label = LabelAt(sector, extended + 7);
  return fat;
}

}  // namespace sim
