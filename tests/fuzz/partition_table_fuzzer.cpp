// The readers of a medium's structures over any bytes: the partition table (GPT and
// MBR), the El Torito boot catalogue and the FAT boot sector. The input's first byte
// picks the block size (512, 2048 or 4096), the next four the medium's size in blocks;
// block N reads the rest of the input from N * block size on, wrapping around, so a
// small input describes a large medium. Whatever they read, every partition and boot
// image found lies on the medium and the counts stay within the readers' bounds.
#include <cstdlib>
#include <cstring>

#include "sim/devices/storage/el_torito.h"
#include "sim/devices/storage/fat_boot_sector.h"
#include "sim/devices/storage/partition_table.h"
#include "tests/fuzz/fuzz_environment.h"

namespace {

constexpr std::uint32_t kBlockSizes[] = {512, 2048, 4096};

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  sim::MediumReader medium;
  medium.block_size = kBlockSizes[data[0] % 3];
  std::uint32_t blocks = 0;
  std::memcpy(&blocks, data + 1, 4);
  medium.blocks = blocks;
  const std::uint8_t* bytes = data + 5;
  std::size_t length = size - 5;
  medium.read = [&](std::uint64_t lba, std::uint64_t count, std::uint8_t* out) {
    std::uint64_t total = count * medium.block_size;
    std::uint64_t at = (lba * medium.block_size) % length;
    for (std::uint64_t i = 0; i < total; ++i) out[i] = bytes[(at + i) % length];
    return true;
  };

  sim::PartitionTable table = sim::ReadPartitionTable(medium);
  Check(table.partitions.size() <= sim::kMaxGptEntryBytes / 128 + 4 + sim::kMaxLogicalPartitions);
  for (const sim::TablePartition& partition : table.partitions) {
    Check(partition.number >= 1 && partition.size >= 1);
    Check(partition.start < medium.blocks && partition.size <= medium.blocks - partition.start);
  }
  sim::BootCatalogue catalogue = sim::ReadBootCatalogue(medium);
  for (const sim::BootImage& image : catalogue.images)
    Check(image.start < medium.blocks && image.size >= 1 && image.size <= medium.blocks - image.start);
  std::vector<std::uint8_t> first(bytes, bytes + std::min<std::size_t>(length, 4096));
  if (auto fat = sim::ReadFatBootSector(first)) Check(fat->type == 12 || fat->type == 16 || fat->type == 32);
  return 0;
}
