// The partition table of a medium as firmware finds it: a GUID partition table behind a
// protective MBR (the primary header, or the backup at the last block when the primary
// is damaged), or a legacy MBR with its primary partitions and the logical partitions of
// an extended one. Anything else, or a table that fails its checks, gives no partitions
// and a note saying why; a hostile table is read within fixed bounds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/devices/storage/medium_reader.h"

namespace sim {

struct TablePartition {
  std::uint32_t number = 0;  // GPT: entry index + 1; MBR: 1-4 primary, 5 on logical
  std::uint64_t start = 0;   // in blocks
  std::uint64_t size = 0;
  std::array<std::uint8_t, 16> signature{};  // GPT: the unique partition GUID; MBR: the disk signature
  std::array<std::uint8_t, 16> type{};       // GPT: the type GUID; MBR: the type byte in type[0]
};

enum class TableKind { kNone, kGpt, kMbr };

struct PartitionTable {
  TableKind kind = TableKind::kNone;
  std::vector<TablePartition> partitions;
  std::vector<std::string> notes;  // what was refused or skipped, and why
};

// Bounds on what a table may make the reader do.
inline constexpr std::uint64_t kMaxGptEntryBytes = 1 << 20;
inline constexpr std::size_t kMaxLogicalPartitions = 128;

PartitionTable ReadPartitionTable(const MediumReader& medium);

}  // namespace sim
