// What a board pays for the services the simulator gives for free: the figures the
// virtual clock charges (sim/core/board_time.h). The defaults are typical figures of
// current x86-64 client boards and their SPI NOR flash; docs/board-time.md says where
// each comes from. A machine description overrides any of them ("costs").
#pragma once

#include <cstdint>

namespace sim {

struct BoardCosts {
  // GetVariable, GetNextVariableName, SetVariable, QueryVariableInfo and each SMM
  // communication: the variable service runs in SMM, so every call is an SMI round trip.
  std::uint64_t smi_round_trip_ns = 30'000;
  // One page program of the serial flash, and the page it programs.
  std::uint64_t flash_page_program_ns = 400'000;
  std::uint64_t flash_page_bytes = 256;
  // A program of part of a page: its first byte and each byte after it. A program costs
  // that sum, or a whole page program when that is less.
  std::uint64_t flash_first_byte_program_ns = 30'000;
  std::uint64_t flash_next_byte_program_ns = 2'500;
  // One sector erase, and the sector it erases (the store is reclaimed sector by sector).
  std::uint64_t flash_sector_erase_ns = 45'000'000;
  std::uint64_t flash_sector_bytes = 4096;
  // What a variable record carries in flash besides its name and data (state,
  // attributes, sizes, vendor GUID).
  std::uint64_t variable_record_header_bytes = 32;
  // One call through the boot services table (the DXE core's own work: TPL, locks, the
  // handle database walk).
  std::uint64_t boot_service_call_ns = 500;
};

}  // namespace sim
