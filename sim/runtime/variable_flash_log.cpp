#include "sim/runtime/variable_flash_log.h"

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
  live_bytes_ -= retired;
  if (appended != 0) {
    if (write_pointer_ + appended > region_bytes_) ReclaimRegion();
    const std::uint64_t page = board_time_->Costs().flash_page_bytes;
    const std::uint64_t first_page = write_pointer_ / page;
    const std::uint64_t last_page = (write_pointer_ + appended - 1) / page;
    board_time_->PagePrograms(last_page - first_page + 1);
    write_pointer_ += appended;
    live_bytes_ += appended;
  }
  if (retired != 0) board_time_->PagePrograms(1);  // the retired record's state
}

void VariableFlashLog::ReclaimRegion() {
  board_time_->Reclaim();
  board_time_->SectorErases(CeilDivide(region_bytes_, board_time_->Costs().flash_sector_bytes));
  board_time_->PagePrograms(CeilDivide(live_bytes_, board_time_->Costs().flash_page_bytes));
  write_pointer_ = live_bytes_;
}

}  // namespace sim
