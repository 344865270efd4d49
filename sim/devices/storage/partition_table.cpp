/*
 * Finds a medium's partitions from block 0. An entry of the protective type sends
 * ReadPartitionTable to the GPT path, which tries the primary header and then a backup, and does
 * not fall back to the MBR entries. Otherwise the four MBR entries are validated together before
 * one is added, and an extended entry is followed through its chain of boot records. Reasons for
 * refusing or skipping collect in the table's notes, and the table's kind stays kNone unless a
 * table was accepted.
 */
#include "sim/devices/storage/partition_table.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "sim/boot_services/crc32.h"

namespace sim {
namespace {

// Four entries of 16 bytes follow: 446 + 64 = 510, where the boot signature starts.
constexpr std::size_t kMbrEntries = 446;
constexpr std::uint8_t kProtectiveType = 0xEE;
constexpr std::uint8_t kExtendedTypes[] = {0x05, 0x0F, 0x85};

struct MbrEntry {
  std::uint8_t boot = 0;
  std::uint8_t type = 0;
  std::uint64_t start = 0;
  std::uint64_t size = 0;
};

// A failed read arrives as an empty block, so the size test covers it too.
bool HasBootSignature(const std::vector<std::uint8_t>& block) {
  return block.size() >= 512 && block[510] == 0x55 && block[511] == 0xAA;
}

// Indexes the block unchecked: callers test HasBootSignature first, which ensures 512 bytes, and
// the last entry (index 3) ends at byte 509.
MbrEntry EntryOf(const std::vector<std::uint8_t>& block, int index) {
  std::size_t at = kMbrEntries + index * 16;
  return {block[at], block[at + 4], LittleEndian(block, at + 8, 4), LittleEndian(block, at + 12, 4)};
}

bool IsExtended(std::uint8_t type) {
  return std::find(std::begin(kExtendedTypes), std::end(kExtendedTypes), type) != std::end(kExtendedTypes);
}

// --- GPT ---------------------------------------------------------------------------

bool Refuse(std::string& why, std::string reason) {
  why = std::move(reason);
  return false;
}

// Starts zeroed, and ReadGptHeader fills it once the CRC has matched. ReadGpt relies on this to
// tell whether a refused header can still name its backup.
struct GptHeader {
  std::uint64_t my_lba = 0, alternate_lba = 0, first_usable = 0, last_usable = 0, entries_lba = 0;
  std::uint32_t entry_count = 0, entry_size = 0, entries_crc = 0;
  std::array<std::uint8_t, 16> disk_guid{};
};

// The header at `lba` when it passes its checks, else a note in `why`.
bool ReadGptHeader(const MediumReader& medium, std::uint64_t lba, GptHeader& header, std::string& why) {
  std::vector<std::uint8_t> block = medium.Blocks(lba, 1);
  if (block.empty()) return Refuse(why, "cannot be read");
  if (std::memcmp(block.data(), "EFI PART", 8) != 0) return Refuse(why, "no \"EFI PART\" signature");
  std::uint32_t size = static_cast<std::uint32_t>(LittleEndian(block, 12, 4));
  // The last field read ends at 88 + 4 = 92, and the upper bound keeps the CRC below inside the
  // block.
  if (size < 92 || size > medium.block_size)
    return Refuse(why, "header size " + std::to_string(size) + " out of range");
  std::uint32_t crc = static_cast<std::uint32_t>(LittleEndian(block, 16, 4));
  // The CRC is computed with its own field as zero, so the stored value is saved first.
  std::memset(block.data() + 16, 0, 4);
  if (Crc32(block.data(), size) != crc) return Refuse(why, "header CRC mismatch");
  // The fields are stored before the range checks so that alternate_lba remains usable when one of
  // those checks fails.
  header.my_lba = LittleEndian(block, 24, 8);
  header.alternate_lba = LittleEndian(block, 32, 8);
  header.first_usable = LittleEndian(block, 40, 8);
  header.last_usable = LittleEndian(block, 48, 8);
  std::memcpy(header.disk_guid.data(), block.data() + 56, 16);
  header.entries_lba = LittleEndian(block, 72, 8);
  header.entry_count = static_cast<std::uint32_t>(LittleEndian(block, 80, 4));
  header.entry_size = static_cast<std::uint32_t>(LittleEndian(block, 84, 4));
  header.entries_crc = static_cast<std::uint32_t>(LittleEndian(block, 88, 4));
  if (header.my_lba != lba) return Refuse(why, "header names the wrong block as its own");
  if (header.first_usable > header.last_usable || header.last_usable >= medium.blocks)
    return Refuse(why, "usable blocks off the medium");
  // AddGptPartitions reads the first 48 bytes of an entry, so the minimum also keeps those reads
  // within the entry.
  if (header.entry_size < 128 || header.entry_size % 8 != 0 || header.entry_size > medium.block_size * 8u)
    return Refuse(why, "entry size " + std::to_string(header.entry_size) + " out of range");
  // Both factors have 32 bits, so the 64-bit product cannot wrap: 128 entries of 128 bytes are
  // 16384 bytes, well under the limit of 1 MiB.
  if (static_cast<std::uint64_t>(header.entry_count) * header.entry_size > kMaxGptEntryBytes)
    return Refuse(why, "more partition entries than firmware reads");
  // Blocks 0 and 1 hold the protective MBR and the primary header.
  if (header.entries_lba < 2 || header.entries_lba >= medium.blocks) return Refuse(why, "entries off the medium");
  return true;
}

// The entry array of `header`, CRC-checked; empty when damaged (why says how).
std::vector<std::uint8_t> ReadGptEntries(const MediumReader& medium, const GptHeader& header, std::string& why) {
  std::uint64_t bytes = static_cast<std::uint64_t>(header.entry_count) * header.entry_size;
  // ReadGptAt takes an empty `why` as success, so text from an earlier attempt must go. It also
  // lets a table of zero entries pass, although the result is empty.
  why.clear();
  if (bytes == 0) return {};
  // Rounds up to whole blocks: 16384 bytes take 32 blocks of 512.
  std::uint64_t count = (bytes + medium.block_size - 1) / medium.block_size;
  std::vector<std::uint8_t> entries = medium.Blocks(header.entries_lba, count);
  if (entries.empty()) {
    why = "entries cannot be read";
    return entries;
  }
  // The CRC covers the entries alone, so the rest of the last block is cut off first.
  entries.resize(bytes);
  if (Crc32(entries.data(), entries.size()) != header.entries_crc) {
    why = "entries CRC mismatch";
    return {};
  }
  return entries;
}

// Needs `entries` to hold entry_count * entry_size bytes, as ReadGptEntries returns them.
void AddGptPartitions(const GptHeader& header, const std::vector<std::uint8_t>& entries, PartitionTable& table) {
  static constexpr std::array<std::uint8_t, 16> kUnused{};
  for (std::uint32_t index = 0; index < header.entry_count; ++index) {
    const std::uint8_t* entry = entries.data() + static_cast<std::size_t>(index) * header.entry_size;
    TablePartition partition;
    std::memcpy(partition.type.data(), entry, 16);
    // A zero type GUID marks an unused entry. It still uses up its index, so the numbers can have
    // gaps: entries 0 and 2 in use give partitions 1 and 3.
    if (partition.type == kUnused) continue;
    std::memcpy(partition.signature.data(), entry + 16, 16);
    std::vector<std::uint8_t> lbas(entry + 32, entry + 48);
    std::uint64_t first = LittleEndian(lbas, 0, 8);
    std::uint64_t last = LittleEndian(lbas, 8, 8);
    partition.number = index + 1;
    if (first > last || first < header.first_usable || last > header.last_usable) {
      table.notes.push_back("GPT entry " + std::to_string(index + 1) + " lies outside the usable blocks: skipped");
      continue;
    }
    partition.start = first;
    // The last block is inclusive: 2048 to 4095 is 2048 blocks.
    partition.size = last - first + 1;
    table.partitions.push_back(partition);
  }
}

// The header at `lba` and its entries when both pass their checks; else `why` says how not.
bool ReadGptAt(const MediumReader& medium, std::uint64_t lba, GptHeader& header, std::vector<std::uint8_t>& entries,
               std::string& why) {
  if (!ReadGptHeader(medium, lba, header, why)) return false;
  entries = ReadGptEntries(medium, header, why);
  return why.empty();
}

// Returns false with the kind untouched when both copies fail; the note for the primary is stored
// before the second attempt reuses `why`.
bool ReadGpt(const MediumReader& medium, PartitionTable& table) {
  GptHeader header;
  std::string why;
  std::vector<std::uint8_t> entries;
  if (!ReadGptAt(medium, 1, header, entries, why)) {
    table.notes.push_back("primary GPT: " + why);
    // The primary header names its backup when it is itself sound; else the last block.
    bool header_sound = header.my_lba == 1 && header.alternate_lba != 0 && header.alternate_lba < medium.blocks;
    std::uint64_t backup = header_sound ? header.alternate_lba : medium.blocks - 1;
    if (!ReadGptAt(medium, backup, header, entries, why)) {
      table.notes.push_back("backup GPT: " + why);
      return false;
    }
    table.notes.push_back("using the backup GPT");
  }
  table.kind = TableKind::kGpt;
  AddGptPartitions(header, entries, table);
  return true;
}

// --- MBR ---------------------------------------------------------------------------

TablePartition MbrPartition(std::uint32_t number, const MbrEntry& entry, std::uint64_t start,
                            const std::vector<std::uint8_t>& mbr) {
  TablePartition partition;
  partition.number = number;
  partition.start = start;
  partition.size = entry.size;
  // The disk signature comes from block 0, for logical partitions as well; it fills the first 4 of
  // the 16 bytes and the rest stay zero.
  std::memcpy(partition.signature.data(), mbr.data() + 440, 4);
  partition.type[0] = entry.type;
  return partition;
}

// Block 0 holds the table, so no partition may start there. The subtraction avoids overflow: with
// 1000 blocks and a start of 900, sizes up to 100 pass.
bool LiesOn(const MediumReader& medium, std::uint64_t start, std::uint64_t size) {
  return size != 0 && start != 0 && start < medium.blocks && size <= medium.blocks - start;
}

// The logical partitions of the extended partition at `extended` (its EBR chain).
void AddLogicalPartitions(const MediumReader& medium, const MbrEntry& extended, const std::vector<std::uint8_t>& mbr,
                          PartitionTable& table) {
  std::set<std::uint64_t> visited;
  std::uint64_t ebr = extended.start;
  // Logical partitions count from 5 even when fewer than four primary entries are in use.
  std::uint32_t number = 5;
  // Inserting a block that was visited before fails, which ends the loop and leads to the note
  // after it.
  while (visited.insert(ebr).second) {
    if (visited.size() > kMaxLogicalPartitions) {
      table.notes.push_back("more than " + std::to_string(kMaxLogicalPartitions) +
                            " logical partitions: the rest skipped");
      return;
    }
    std::vector<std::uint8_t> block = medium.Blocks(ebr, 1);
    if (!HasBootSignature(block)) {
      table.notes.push_back("extended boot record at block " + std::to_string(ebr) + " is not one: chain ends");
      return;
    }
    // Entry 0 counts from this boot record, entry 1 from the start of the extended partition. With
    // the extended partition at 1000, a next.start of 500 leads to the record at 1500, where a
    // logical.start of 63 means block 1563.
    MbrEntry logical = EntryOf(block, 0);
    if (logical.type != 0) {
      if (LiesOn(medium, ebr + logical.start, logical.size) &&
          ebr + logical.start + logical.size <= extended.start + extended.size)
        table.partitions.push_back(MbrPartition(number, logical, ebr + logical.start, mbr));
      else
        table.notes.push_back("logical partition " + std::to_string(number) +
                              " lies outside its extended partition: skipped");
      // A skipped partition keeps its number, so those after it are not renumbered.
      ++number;
    }
    MbrEntry next = EntryOf(block, 1);
    // A link outside the extended partition ends the chain without a note.
    if (next.type == 0 || next.start == 0 || next.start >= extended.size) return;
    ebr = extended.start + next.start;
  }
  table.notes.push_back("extended boot records form a loop: chain ends");
}

// Returns false so that ValidMbr can record its reason and refuse in one statement.
bool Note(PartitionTable& table, std::string note) {
  table.notes.push_back(std::move(note));
  return false;
}

// A file system's boot sector can end in the same signature, so the entries must be plausible too.
// One bad entry refuses the whole table; four unused ones refuse it without a note.
bool ValidMbr(const MediumReader& medium, const std::vector<std::uint8_t>& mbr, PartitionTable& table) {
  std::vector<MbrEntry> used;
  for (int index = 0; index < 4; ++index) {
    MbrEntry entry = EntryOf(mbr, index);
    if (entry.boot != 0 && entry.boot != 0x80) return Note(table, "not an MBR: bad boot indicator");
    if (entry.type == 0) continue;
    if (!LiesOn(medium, entry.start, entry.size))
      return Note(table, "MBR entry " + std::to_string(index + 1) + " lies off the medium");
    // The ranges are half-open: blocks 100 to 149 and a start at 150 do not overlap, since 150 <
    // 100 + 50 is false.
    for (const MbrEntry& other : used)
      if (entry.start < other.start + other.size && other.start < entry.start + entry.size)
        return Note(table, "MBR entries overlap");
    used.push_back(entry);
  }
  return !used.empty();
}

void ReadMbr(const MediumReader& medium, const std::vector<std::uint8_t>& mbr, PartitionTable& table) {
  if (!ValidMbr(medium, mbr, table)) return;
  table.kind = TableKind::kMbr;
  bool extended_seen = false;
  for (int index = 0; index < 4; ++index) {
    MbrEntry entry = EntryOf(mbr, index);
    if (entry.type == 0) continue;
    if (IsExtended(entry.type)) {
      // Follows the first extended entry alone: numbering restarts at 5 in AddLogicalPartitions,
      // so a second chain would repeat numbers.
      if (!extended_seen) AddLogicalPartitions(medium, entry, mbr, table);
      extended_seen = true;
      continue;
    }
    table.partitions.push_back(MbrPartition(static_cast<std::uint32_t>(index + 1), entry, entry.start, mbr));
  }
}

}  // namespace

PartitionTable ReadPartitionTable(const MediumReader& medium) {
  PartitionTable table;
  // The signature and entries need 512 bytes, and a GPT header needs a block 1.
  if (medium.block_size < 512 || medium.blocks < 2) return table;
  std::vector<std::uint8_t> mbr = medium.Blocks(0, 1);
  if (!HasBootSignature(mbr)) return table;
  bool protective = false;
  for (int index = 0; index < 4; ++index) protective |= EntryOf(mbr, index).type == kProtectiveType;
  if (protective) {
    if (!ReadGpt(medium, table)) table.notes.push_back("protective MBR without a valid GPT: no partitions");
    return table;
  }
  ReadMbr(medium, mbr, table);
  return table;
}

}  // namespace sim
