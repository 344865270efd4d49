// The non-volatile variable store as its flash part sees it, for the board-time model.
// Flash is written as a log: a write appends a record (header, name with its NUL, data)
// at the write pointer, one program per page the record spans, each of the bytes that
// fall into that page; the record it replaces, or the record of a deleted variable, is
// retired by programming its state byte, one more program. When the region (the store's
// size) has no room left for a record, the store is reclaimed: every sector of the region
// is erased, the live records are programmed back from its start, and the record is
// appended after them (the record it replaces went with the erase: nothing to retire).
//
// The log holds sizes only; the data lives in the store. Without a board-time model it
// charges nothing.
#pragma once

#include <cstdint>

#include "sim/core/board_time.h"

namespace sim {

class VariableFlashLog {
 public:
  VariableFlashLog(BoardTime* board_time, std::uint64_t region_bytes)
      : board_time_(board_time), region_bytes_(region_bytes) {}

  // The bytes of a variable's record in flash.
  std::uint64_t RecordBytes(std::uint64_t name_characters, std::uint64_t data_bytes) const;

  // A record already in flash when the run starts (the state folder, factory content):
  // laid after the others, as a reclaimed store holds them, at no cost.
  void Place(std::uint64_t record_bytes);
  // A write: `appended` bytes of a new record (0 for a delete), and `retired` bytes of
  // the record it ends (0 when there was none).
  void Write(std::uint64_t appended, std::uint64_t retired);

  std::uint64_t WritePointer() const { return write_pointer_; }
  std::uint64_t LiveBytes() const { return live_bytes_; }

 private:
  // A record's state: one byte programmed when the record is retired.
  static constexpr std::uint64_t kRecordStateBytes = 1;

  void ReclaimRegion();
  // Programs `bytes` from `start`: one program per page they fall into.
  void ProgramSpan(std::uint64_t start, std::uint64_t bytes);

  BoardTime* board_time_;
  std::uint64_t region_bytes_;
  std::uint64_t write_pointer_ = 0;
  std::uint64_t live_bytes_ = 0;
};

}  // namespace sim
