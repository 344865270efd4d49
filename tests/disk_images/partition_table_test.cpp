// The partition table reader over images sfdisk made, whole and damaged: a damaged
// primary GPT falls back to the backup, a table that fails every check gives no
// partitions and says why, and hostile counts and chains stay within their bounds.
#include <cstring>
#include <fstream>
#include <functional>

#include "sim/boot_services/crc32.h"
#include "sim/devices/storage/partition_table.h"
#include "tests/disk_images/disk_fixture.h"

namespace disk_test {
namespace {

// 4 MiB in 512-byte blocks; the partition scripts and the backup GPT's positions below depend on
// this size.
constexpr std::uint64_t kBlocks = 8192;

// No machine is built here. Made produces an image as bytes, a test damages a copy, Read passes it
// to the partition reader, and Layout and Notes turn the result into text to compare.
class PartitionTableReader : public DiskFixture {
 protected:
  // An image of kBlocks blocks partitioned by sfdisk with `script`, as bytes.
  std::vector<std::uint8_t> Made(const std::string& script) {
    fs::path image = base_ / "disk.img";
    fs::remove(image);
    // The temporary stream creates the file, as resize_file needs an existing one, and the comma
    // then yields its path. The file grows to 4194304 zero bytes.
    fs::resize_file((std::ofstream(image), image), kBlocks * 512);
    sim::ToolLimits limits;
    limits.input = script;
    sim::ToolResult result = sim::RunTool({"sfdisk", "--no-reread", "--no-tell-kernel", "-q", image.string()}, limits);
    EXPECT_TRUE(result.Succeeded()) << result.output;
    std::vector<std::uint8_t> bytes(kBlocks * 512);
    std::ifstream(image, std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }

  // The medium's size comes from the vector, so a shortened image looks like a smaller disk. The
  // callback refers to the caller's bytes and does no range check of its own: it relies on the
  // reader staying below medium.blocks.
  static sim::PartitionTable Read(const std::vector<std::uint8_t>& bytes) {
    sim::MediumReader medium;
    medium.blocks = bytes.size() / 512;
    medium.read = [&](std::uint64_t lba, std::uint64_t count, std::uint8_t* out) {
      std::memcpy(out, bytes.data() + lba * 512, count * 512);
      return true;
    };
    return sim::ReadPartitionTable(medium);
  }

  // Each partition reads number:start+size, so 1:2048+1024 is partition 1 with 1024 blocks from
  // block 2048. A bare "none" also shows that the partition list is empty.
  static std::string Layout(const sim::PartitionTable& table) {
    std::string text = table.kind == sim::TableKind::kGpt ? "gpt" : table.kind == sim::TableKind::kMbr ? "mbr" : "none";
    for (const auto& p : table.partitions)
      text += " " + std::to_string(p.number) + ":" + std::to_string(p.start) + "+" + std::to_string(p.size);
    return text;
  }

  static std::string Notes(const sim::PartitionTable& table) {
    std::string text;
    for (const auto& note : table.notes) text += note + "; ";
    return text;
  }
};

// Little-endian, as GPT and MBR store numbers: 9000 is 0x2328 and becomes 28 23 00 00.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Recomputes the CRCs of the GPT header at `lba` after an edit of it or its entries.
void Reseal(std::vector<std::uint8_t>& bytes, std::uint64_t lba, std::uint64_t entries_lba) {
  // The order matters. The entries' CRC at offset 88 lies within the 92 header bytes, so it is
  // stored first, and the header's own CRC at offset 16 must be zero while that sum is taken. The
  // entries' sum covers 128 entries of 128 bytes, whatever count or size the header claims.
  std::uint8_t* header = bytes.data() + lba * 512;
  Put32(bytes, lba * 512 + 88, sim::Crc32(bytes.data() + entries_lba * 512, 128 * 128));
  Put32(bytes, lba * 512 + 16, 0);
  Put32(bytes, lba * 512 + 16, sim::Crc32(header, 92));
}

// Number 2 is left free to show that numbers come from an entry's slot. The third partition names
// no uuid, so sfdisk picks one.
const char kGptScript[] =
    "label: gpt\nfirst-lba: 34\n"
    "p1 : start=2048, size=1024, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, uuid=6B2D4A1E-93C5-4F0E-8A7D-2C1E5B9F0A31\n"
    "p3 : start=4096, size=2048, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n";
// Block 8191, the last one. The entries fill the 32 blocks before it, 8159 to 8190.
constexpr std::uint64_t kBackupHeader = kBlocks - 1;
constexpr std::uint64_t kBackupEntries = kBlocks - 33;

// Damage without Reseal tests the checksums. Damage followed by Reseal passes them, so the altered
// field itself must be what the reader objects to.
TEST_F(PartitionTableReader, GptWholeAndDamaged) {
  const std::vector<std::uint8_t> made = Made(kGptScript);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* layout;
    const char* note;  // a note that must be among the reader's, or ""
  } cases[] = {
      {"as made", [](auto&) {}, "gpt 1:2048+1024 3:4096+2048", ""},
      {"primary header CRC", [](auto& b) { b[512 + 16] ^= 1; }, "gpt 1:2048+1024 3:4096+2048", "using the backup GPT"},
      {"primary entries", [](auto& b) { b[2 * 512 + 40] ^= 1; }, "gpt 1:2048+1024 3:4096+2048", "entries CRC mismatch"},
      {"both headers",
       [](auto& b) {
         b[512] = 'X';
         b[kBackupHeader * 512] = 'X';
       },
       "none", "protective MBR without a valid GPT"},
      {"primary lost, backup entries damaged",
       [](auto& b) {
         b[512] = 'X';
         b[kBackupEntries * 512 + 40] ^= 1;
       },
       "none", "backup GPT: entries CRC mismatch"},
      {"huge entry count",
       [](auto& b) {
         Put32(b, 512 + 80, 0xFFFFFFFF);
         Reseal(b, 1, 2);
       },
       "gpt 1:2048+1024 3:4096+2048", "primary GPT: more partition entries than firmware reads"},
      {"entry size not a multiple of 8",
       [](auto& b) {
         Put32(b, 512 + 84, 130);
         Reseal(b, 1, 2);
       },
       "gpt 1:2048+1024 3:4096+2048", "entry size 130 out of range"},
      {"entry past the usable blocks",
       [](auto& b) {
         // Entry 3 is the third 128-byte slot, and offset 40 is its last block. The medium ends at
         // 8191, so 9000 is outside. The resealed table stays valid and loses this one entry, with
         // no fallback to the backup, which would still list it.
         Put32(b, 2 * 512 + 2 * 128 + 40, 9000);
         Reseal(b, 1, 2);
       },
       "gpt 1:2048+1024", "GPT entry 3 lies outside the usable blocks"},
      {"header names another block",
       [](auto& b) {
         Put32(b, 512 + 24, 7);
         Reseal(b, 1, 2);
       },
       "gpt 1:2048+1024 3:4096+2048", "names the wrong block"},
      {"no boot signature", [](auto& b) { b[510] = 0; }, "none", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = made;
    c.damage(bytes);
    sim::PartitionTable table = Read(bytes);
    EXPECT_EQ(Layout(table), c.layout) << c.name << ": " << Notes(table);
    // An empty expected note is found in every string, so those cases check the layout alone.
    EXPECT_NE(Notes(table).find(c.note), std::string::npos) << c.name << ": " << Notes(table);
  }
  sim::PartitionTable table = Read(made);
  // The first three GUID fields are stored little-endian: 6B2D4A1E becomes 1E 4A 2D 6B, and 93C5
  // becomes C5 93.
  char guid[] = {0x1E, 0x4A, 0x2D, 0x6B, static_cast<char>(0xC5), static_cast<char>(0x93), 0x0E, 0x4F};
  EXPECT_EQ(std::memcmp(table.partitions[0].signature.data(), guid, sizeof guid), 0)
      << "the unique GUID in memory order";
}

TEST_F(PartitionTableReader, TruncatedGptImageGivesNoPartitions) {
  std::vector<std::uint8_t> bytes = Made(kGptScript);
  // 40 blocks keep the primary header and its entries, in blocks 1 to 33, but cut off the
  // partitions and the backup.
  bytes.resize(40 * 512);
  sim::PartitionTable table = Read(bytes);
  EXPECT_EQ(Layout(table), "none") << Notes(table);
}

// Type 5 is an extended partition over blocks 4096 to 8095. The last two lie inside it, so they
// become logical partitions, numbered from 5.
const char kMbrScript[] =
    "label: dos\nlabel-id: 0x1A2B3C4D\n"
    "start=63, size=1000, type=ef\n"
    "start=2048, size=1000, type=83\n"
    "start=4096, size=4000, type=5\n"
    "start=4160, size=1000, type=83\n"
    "start=6144, size=1000, type=83\n";

TEST_F(PartitionTableReader, MbrPrimaryAndLogicalPartitions) {
  const std::vector<std::uint8_t> made = Made(kMbrScript);
  sim::PartitionTable table = Read(made);
  EXPECT_EQ(Layout(table), "mbr 1:63+1000 2:2048+1000 5:4160+1000 6:6144+1000") << Notes(table);
  std::uint8_t signature[] = {0x4D, 0x3C, 0x2B, 0x1A};
  // Index 3 is partition 6, so a logical partition also carries the disk's signature, 0x1A2B3C4D
  // in little-endian order.
  EXPECT_EQ(std::memcmp(table.partitions[3].signature.data(), signature, 4), 0);
  EXPECT_EQ(table.partitions[0].type[0], 0xEF);

  // The second EBR (the one before partition 6) points back at the first: the chain ends.
  std::vector<std::uint8_t> loop = made;
  std::size_t second = 0;
  // sfdisk decides where the second EBR goes, so it is found by its 55 AA ending. The search
  // starts past the first EBR at 4096.
  for (std::uint64_t lba = 4097; lba < 6144 && second == 0; ++lba)
    if (loop[lba * 512 + 510] == 0x55 && loop[lba * 512 + 511] == 0xAA) second = lba;
  ASSERT_NE(second, 0u) << "sfdisk placed the second EBR elsewhere";
  // An EBR's second entry links to the next one, with a start counted from the extended
  // partition's first block, 4096.
  loop[second * 512 + 446 + 16 + 4] = 0x05;
  Put32(loop, second * 512 + 446 + 16 + 8, static_cast<std::uint32_t>(second - 4096));
  table = Read(loop);
  EXPECT_EQ(Layout(table), "mbr 1:63+1000 2:2048+1000 5:4160+1000 6:6144+1000") << Notes(table);
  EXPECT_NE(Notes(table).find("loop"), std::string::npos) << Notes(table);

  // The first three cases spoil a primary entry and lose the whole table: a start of 100, for
  // instance, runs into partition 1's blocks 63 to 1062. The last one spoils only a logical entry,
  // so partition 5 is dropped while 6 keeps its number.
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* layout;
  } cases[] = {
      {"bad boot indicator", [](auto& b) { b[446] = 0x12; }, "none"},
      {"entry off the medium", [](auto& b) { Put32(b, 446 + 16 + 12, 0x7FFFFFFF); }, "none"},
      {"overlapping entries", [](auto& b) { Put32(b, 446 + 16 + 8, 100); }, "none"},
      {"logical partition leaves its extended one", [](auto& b) { Put32(b, 4096 * 512 + 446 + 12, 100000); },
       "mbr 1:63+1000 2:2048+1000 6:6144+1000"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = made;
    c.damage(bytes);
    sim::PartitionTable damaged = Read(bytes);
    EXPECT_EQ(Layout(damaged), c.layout) << c.name << ": " << Notes(damaged);
  }
}

}  // namespace
}  // namespace disk_test
