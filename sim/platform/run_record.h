// What a platform's run leaves beside the state of its devices: how it ended (a reset,
// a fault in image code, a loader's takeover, a wait for input, an end asked for from
// outside), the debug trace lines and the report sections that platform phases add. The
// run guard fills the endings in: it runs code that may call image code and turns each
// ending that leaves image code into a record and EFI_ABORTED.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/core/virtual_clock.h"
#include "uefi/tables.h"

namespace sim {

struct ImageFault;

// ResetSystem as it was called.
struct ResetRecord {
  EFI_RESET_TYPE type;
  EFI_STATUS status;
  std::vector<std::uint8_t> data;
  std::uint64_t time_ns;
};

// A fault in an image's code the trap does not emulate.
struct FaultRecord {
  std::string image;
  std::uint64_t offset;
  std::string kind;
  std::uint64_t time_ns;
};

// An operating-system loader took the machine over: after its own ExitBootServices it
// took a privileged step or called a boot service, or returned to the firmware.
struct TakeoverRecord {
  std::string image;
  std::string step;  // "boot service Stall", "privileged instruction (0f 20) at +0x1a0", ...
  std::uint64_t time_ns;
};

// Code polled for a key after the key script ran out for the machine's input wait.
struct InputWait {
  std::uint64_t since_ns;  // the first poll that found no key
  std::uint64_t ended_ns;
};

class RunRecord {
 public:
  // `on_fault` hears of each fault the guard records, to charge it to the image run it
  // happened in.
  RunRecord(const VirtualClock& clock, std::function<void(const FaultRecord&)> on_fault);

  // Runs `body`: an ending inside it is recorded and gives EFI_ABORTED. Once the run has
  // ended nothing runs (EFI_ABORTED); nested calls leave the ending to the outermost.
  EFI_STATUS Guarded(const std::function<EFI_STATUS()>& body);
  // A reset, a fault, a wait for input, a takeover or an end from outside has ended the run.
  bool Ended() const;

  void RecordReset(ResetRecord record) { resets_.push_back(std::move(record)); }
  void RecordTakeover(TakeoverRecord record) { takeover_ = std::move(record); }
  const std::vector<ResetRecord>& Resets() const { return resets_; }
  const std::vector<FaultRecord>& Faults() const { return faults_; }
  const std::optional<TakeoverRecord>& Takeover() const { return takeover_; }
  const std::optional<InputWait>& WaitingForInput() const { return input_wait_; }

  void AddTraceLine(std::string line) { trace_lines_.push_back(std::move(line)); }
  const std::vector<std::string>& TraceLines() const { return trace_lines_; }

  // A later call with the same name replaces the section.
  void SetReportSection(const std::string& name, nlohmann::json section) {
    report_sections_[name] = std::move(section);
  }
  nlohmann::json ReportSection(const std::string& name) const { return report_sections_.value(name, nlohmann::json()); }
  const nlohmann::json& ReportSections() const { return report_sections_; }

 private:
  EFI_STATUS RecordEnding(const std::function<EFI_STATUS()>& body);
  void RecordFault(const ImageFault& fault);

  const VirtualClock& clock_;
  std::function<void(const FaultRecord&)> on_fault_;
  int depth_ = 0;
  std::vector<ResetRecord> resets_;
  std::vector<FaultRecord> faults_;
  std::optional<TakeoverRecord> takeover_;
  std::optional<InputWait> input_wait_;
  bool ended_from_outside_ = false;
  std::vector<std::string> trace_lines_;
  nlohmann::json report_sections_ = nlohmann::json::object();
};

}  // namespace sim
