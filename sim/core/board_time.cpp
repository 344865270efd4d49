/*
 * Charges the virtual clock for modelled hardware work and tallies the same nanoseconds by kind.
 * Each charging method works out its cost from the cost table, adds it to its own count and time,
 * and then calls Advance, the one place here that moves the clock. Times and costs stop at
 * UINT64_MAX instead of wrapping.
 */
#include "sim/core/board_time.h"

#include <algorithm>

namespace sim {
namespace {

// Products saturate: a machine may set a cost as large as it likes without wrapping
// the clock.
std::uint64_t Times(std::uint64_t count, std::uint64_t ns) {
  // Dividing first finds the overflow without causing it, and testing count first keeps a zero
  // count from dividing.
  return count != 0 && ns > UINT64_MAX / count ? UINT64_MAX : count * ns;
}

std::uint64_t Plus(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

void BoardTime::Advance(std::uint64_t ns) {
  // A saturated cost parks the clock at UINT64_MAX, while the tally still receives the uncut cost.
  clock_.AdvanceNanoseconds(std::min(ns, UINT64_MAX - clock_.NowNanoseconds()));  // the clock never wraps
}

// The subtractions are unsigned, so `earlier` must be the older snapshot of the same tally, or the
// differences wrap.
BoardTimeParts BoardTimeParts::Between(const BoardTimeParts& earlier, const BoardTimeParts& later) {
  return {later.smi_round_trips - earlier.smi_round_trips,
          later.smi_ns - earlier.smi_ns,
          later.page_programs - earlier.page_programs,
          later.page_program_ns - earlier.page_program_ns,
          later.sector_erases - earlier.sector_erases,
          later.sector_erase_ns - earlier.sector_erase_ns,
          later.reclaims - earlier.reclaims,
          later.boot_service_calls - earlier.boot_service_calls,
          later.boot_service_ns - earlier.boot_service_ns};
}

void BoardTime::SmiRoundTrip() {
  ++parts_.smi_round_trips;
  parts_.smi_ns = Plus(parts_.smi_ns, costs_.smi_round_trip_ns);
  Advance(costs_.smi_round_trip_ns);
}

void BoardTime::PagePrograms(std::uint64_t pages) {
  const std::uint64_t ns = Times(pages, costs_.flash_page_program_ns);
  parts_.page_programs += pages;
  parts_.page_program_ns = Plus(parts_.page_program_ns, ns);
  Advance(ns);
}

void BoardTime::Program(std::uint64_t bytes) {
  // With the default costs 16 bytes take 30,000 + 15 * 2,500 = 67,500 ns. From 149 bytes on the
  // sum reaches 400,000 ns, and the minimum below holds it there. Zero bytes cost the same as one.
  const std::uint64_t by_bytes =
      Plus(costs_.flash_first_byte_program_ns, Times(bytes > 0 ? bytes - 1 : 0, costs_.flash_next_byte_program_ns));
  const std::uint64_t ns = std::min(by_bytes, costs_.flash_page_program_ns);
  parts_.page_programs += 1;
  parts_.page_program_ns = Plus(parts_.page_program_ns, ns);
  Advance(ns);
}

void BoardTime::SectorErases(std::uint64_t sectors) {
  const std::uint64_t ns = Times(sectors, costs_.flash_sector_erase_ns);
  parts_.sector_erases += sectors;
  parts_.sector_erase_ns = Plus(parts_.sector_erase_ns, ns);
  Advance(ns);
}

void BoardTime::BootServiceCall() {
  ++parts_.boot_service_calls;
  parts_.boot_service_ns = Plus(parts_.boot_service_ns, costs_.boot_service_call_ns);
  Advance(costs_.boot_service_call_ns);
}

}  // namespace sim
