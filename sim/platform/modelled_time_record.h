// The board-time model's figures as the run report and `fwsim boot --stats` give them:
// the virtual time a span of the run took and the parts the model charged in it.
//   {"total_ns": 81234000, "smi_round_trips": 410, "smi_ns": 12300000,
//    "page_programs": 140, "page_program_ns": 56000000, "sector_erases": 0,
//    "sector_erase_ns": 0, "reclaims": 0, "boot_service_calls": 9000,
//    "boot_service_ns": 4500000, "other_ns": 8434000}
// "other_ns" is what the model does not charge: Stall, timers, bus accesses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/core/board_time.h"

namespace sim {

nlohmann::json ModelledTimeRecord(const BoardTimeParts& parts, std::uint64_t elapsed_ns);

// The records added up (the runs of a phase); a record missing a member counts 0 there.
nlohmann::json SumOfModelledTimes(const std::vector<nlohmann::json>& records);

// One line per part, for a table of counts: {"modelled time (us)", 81234}, ...
std::vector<std::pair<std::string, std::uint64_t>> ModelledTimeLines(const nlohmann::json& record);

}  // namespace sim
