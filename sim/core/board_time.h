// The board-time model of the virtual clock: each service a board pays for advances the
// clock by its cost (sim/core/board_costs.h) and is tallied by kind, so a run's modelled
// time splits into SMI round trips, flash page programs, sector erases and boot-service
// calls (what is left is Stall, timers and bus accesses). The clock advances without
// dispatching timers, as the bus's own access costs do: a timer that came due fires at
// the next Stall, WaitForEvent or step of the platform.
#pragma once

#include <cstdint>

#include "sim/core/board_costs.h"
#include "sim/core/virtual_clock.h"

namespace sim {

// The modelled time by kind, with the counts that make it up.
struct BoardTimeParts {
  std::uint64_t smi_round_trips = 0;
  std::uint64_t smi_ns = 0;
  std::uint64_t page_programs = 0;
  std::uint64_t page_program_ns = 0;
  std::uint64_t sector_erases = 0;
  std::uint64_t sector_erase_ns = 0;
  std::uint64_t reclaims = 0;  // times the variable store was reclaimed
  std::uint64_t boot_service_calls = 0;
  std::uint64_t boot_service_ns = 0;

  std::uint64_t TotalNs() const { return smi_ns + page_program_ns + sector_erase_ns + boot_service_ns; }
  // The parts of `later` that came after `earlier` (a phase of a run).
  static BoardTimeParts Between(const BoardTimeParts& earlier, const BoardTimeParts& later);
};

class BoardTime {
 public:
  BoardTime(VirtualClock& clock, const BoardCosts& costs) : clock_(clock), costs_(costs) {}

  const BoardCosts& Costs() const { return costs_; }
  const BoardTimeParts& Parts() const { return parts_; }

  void SmiRoundTrip();
  // Programs of whole pages.
  void PagePrograms(std::uint64_t pages);
  // One program of `bytes` (at least one) within one page.
  void Program(std::uint64_t bytes);
  void SectorErases(std::uint64_t sectors);
  void Reclaim() { ++parts_.reclaims; }
  void BootServiceCall();

 private:
  void Advance(std::uint64_t ns);

  VirtualClock& clock_;
  BoardCosts costs_;
  BoardTimeParts parts_;
};

}  // namespace sim
