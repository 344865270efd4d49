/*
 * Turns variable writes into page programs and sector erases charged to a board-time model. Two
 * counters carry the state: where the next record goes and how many bytes are still live. A
 * reclaim rewrites the live bytes and makes the two equal.
 */
#include "sim/runtime/variable_flash_log.h"

#include <algorithm>

namespace sim {
namespace {

std::uint64_t CeilDivide(std::uint64_t value, std::uint64_t unit) { return value / unit + (value % unit != 0); }

}  // namespace

std::uint64_t VariableFlashLog::RecordBytes(std::uint64_t name_characters, std::uint64_t data_bytes) const {
  if (board_time_ == nullptr) return 0;
  return board_time_->Costs().variable_record_header_bytes + (name_characters + 1) * 2 + data_bytes;
}

void VariableFlashLog::Place(std::uint64_t record_bytes) {
  write_pointer_ += record_bytes;
  live_bytes_ += record_bytes;
}

void VariableFlashLog::Write(std::uint64_t appended, std::uint64_t retired) {
  if (board_time_ == nullptr) return;
  // Retired bytes leave the live count first, so that a reclaim below does not copy the record
  // being replaced.
  live_bytes_ -= retired;
  bool reclaimed = false;
  if (appended != 0) {
    if (write_pointer_ + appended > region_bytes_) {
      ReclaimRegion();
      reclaimed = true;
    }
    ProgramSpan(write_pointer_, appended);
    write_pointer_ += appended;
    live_bytes_ += appended;
  }
  // The record it ends is retired by programming its state byte; a reclaim has erased it
  // already.
  if (retired != 0 && !reclaimed) board_time_->Program(kRecordStateBytes);
}

void VariableFlashLog::ProgramSpan(std::uint64_t start, std::uint64_t bytes) {
  const std::uint64_t page = board_time_->Costs().flash_page_bytes;
  while (bytes != 0) {
    // With 256-byte pages, 20 bytes from offset 250 take two programs: 6 bytes, then 14.
    const std::uint64_t in_page = std::min(bytes, page - start % page);
    board_time_->Program(in_page);
    start += in_page;
    bytes -= in_page;
  }
}

void VariableFlashLog::ReclaimRegion() {
  board_time_->Reclaim();
  board_time_->SectorErases(CeilDivide(region_bytes_, board_time_->Costs().flash_sector_bytes));
  ProgramSpan(0, live_bytes_);
  write_pointer_ = live_bytes_;
}

}  // namespace sim
