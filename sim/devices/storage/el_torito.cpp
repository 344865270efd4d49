/*
 * Finds the EFI boot images of an optical medium through its El Torito boot catalogue.
 * ReadBootCatalogue follows the boot record to the catalogue, checks the validation entry, then
 * walks the default entry and the sections behind it as 32-byte records. AddEntry passes bootable
 * entries to ImageOf, which works out where the image starts and how many blocks it has. Problems
 * do not throw here: they leave a note or simply an empty result.
 */
#include "sim/devices/storage/el_torito.h"

#include <cstring>

#include "sim/devices/storage/fat_boot_sector.h"

namespace sim {
namespace {

constexpr std::size_t kEntryBytes = 32;
constexpr std::uint8_t kEfiPlatform = 0xEF;
constexpr std::uint8_t kBootable = 0x88;
constexpr std::uint8_t kMoreHeaders = 0x90;
constexpr std::uint8_t kLastHeader = 0x91;
constexpr std::uint8_t kExtension = 0x44;
// The unit of an entry's sector count, whatever the block size of the medium.
constexpr std::uint64_t kVirtualSector = 512;

// The sixteen little-endian words must add up to 0 modulo 65536. Words 0xEF01 and 0xAA55 with a
// checksum word of 0x66AA make 0x20000, which wraps to 0. The caller provides at least 32 bytes.
bool ValidationEntryHolds(const std::uint8_t* entry) {
  if (entry[0] != 0x01 || entry[30] != 0x55 || entry[31] != 0xAA) return false;
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < kEntryBytes; i += 2)
    sum = static_cast<std::uint16_t>(sum + (entry[i] | (entry[i + 1] << 8)));
  return sum == 0;
}

// The boot image of a bootable entry, sized by its sector count or its FAT boot sector.
bool ImageOf(const MediumReader& medium, const std::uint8_t* entry, std::uint32_t number, BootImage& image) {
  std::vector<std::uint8_t> fields(entry, entry + kEntryBytes);
  std::uint64_t sectors = LittleEndian(fields, 6, 2);
  image.entry = number;
  image.start = LittleEndian(fields, 8, 4);
  if (image.start == 0 || image.start >= medium.blocks) return false;
  std::uint64_t bytes = sectors * kVirtualSector;
  std::vector<std::uint8_t> first = medium.Blocks(image.start, 1);
  // The 16-bit sector count cannot express 32 MiB or more, so a FAT in the image may enlarge the
  // size. A count of 1 with a FAT of 8192 sectors of 512 bytes gives 4 MiB, or 2048 blocks.
  if (auto fat = ReadFatBootSector(first)) bytes = std::max(bytes, fat->total_sectors * fat->bytes_per_sector);
  if (bytes == 0) bytes = kVirtualSector;
  // Rounds up, so a single 512-byte sector still takes one block, and stops at the end of the
  // medium. The subtraction cannot wrap because the start was checked above.
  image.size = std::min((bytes + medium.block_size - 1) / medium.block_size, medium.blocks - image.start);
  return true;
}

void AddEntry(const MediumReader& medium, const std::uint8_t* entry, std::uint32_t number, BootCatalogue& catalogue) {
  if (entry[0] != kBootable) return;
  BootImage image;
  if (ImageOf(medium, entry, number, image)) {
    catalogue.images.push_back(image);
  } else {
    catalogue.notes.push_back("boot entry " + std::to_string(number) + " lies off the medium: skipped");
  }
}

}  // namespace

BootCatalogue ReadBootCatalogue(const MediumReader& medium) {
  BootCatalogue catalogue;
  if (medium.block_size != 2048) return catalogue;
  std::vector<std::uint8_t> record = medium.Blocks(kBootRecordBlock, 1);
  if (record.empty() || record[0] != 0 || std::memcmp(record.data() + 1, "CD001", 5) != 0 ||
      std::memcmp(record.data() + 7, "EL TORITO SPECIFICATION", 23) != 0)
    return catalogue;
  std::uint64_t at = LittleEndian(record, 0x47, 4);
  // A catalogue address beyond the medium gives 0 blocks instead of a wrapped-around difference.
  std::uint64_t blocks = std::min<std::uint64_t>(kMaxCatalogueBlocks, at < medium.blocks ? medium.blocks - at : 0);
  std::vector<std::uint8_t> table = medium.Blocks(at, blocks);
  if (table.empty() || !ValidationEntryHolds(table.data())) {
    catalogue.notes.push_back("boot catalogue at block " + std::to_string(at) + " has no valid validation entry");
    return catalogue;
  }
  std::size_t entries = table.size() / kEntryBytes;
  std::uint32_t number = 0;
  if (table[1] == kEfiPlatform) AddEntry(medium, table.data() + kEntryBytes, number, catalogue);
  // Section headers follow the default entry, each with its count of section entries.
  std::size_t index = 2;
  while (index < entries) {
    const std::uint8_t* header = table.data() + index * kEntryBytes;
    if (header[0] != kMoreHeaders && header[0] != kLastHeader) break;
    bool efi = header[1] == kEfiPlatform;
    std::size_t count = header[2] | (header[3] << 8);
    ++index;
    // Extension records move the index but not the count, as they belong to the entry before them.
    // The index bound ends the walk when a header announces more entries than were read.
    for (std::size_t i = 0; i < count && index < entries; ++index) {
      const std::uint8_t* entry = table.data() + index * kEntryBytes;
      if (entry[0] == kExtension) continue;
      // Entries of other platforms are numbered as well, so a number tells the entry's place in
      // the catalogue rather than among the images returned.
      ++number;
      ++i;
      if (efi) AddEntry(medium, entry, number, catalogue);
    }
    if (header[0] == kLastHeader) break;
  }
  return catalogue;
}

}  // namespace sim
