// Counters the simulated platform keeps for a run: calls per service, variable
// traffic and flash programs, pool use. The run report and `fwsim --stats` print them;
// benchmarks and tests read them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace sim {

struct Instruments {
  std::map<std::string, std::uint64_t> calls;  // "BootServices.LocateProtocol" -> count
  std::uint64_t variable_reads = 0;            // GetVariable calls that returned data
  std::uint64_t variable_writes = 0;           // SetVariable calls that succeeded (writes and deletes)
  std::uint64_t nv_writes = 0;                 // of those, writes to non-volatile variables
  std::uint64_t flash_programs = 0;            // NV writes that really program flash (identical rewrites elided)
  std::uint64_t pool_bytes_in_use = 0;
  std::uint64_t pool_bytes_peak = 0;
  std::uint64_t pool_allocations = 0;

  void Count(const std::string& service) { ++calls[service]; }
};

}  // namespace sim
