// Which allocations left at the end of a run the firmware still holds: memory reachable,
// as a conservative collector finds it (any aligned 8-byte value that points into an
// allocation), from what outlives the code that made it: installed protocol interfaces,
// configuration tables, the images' own module data and memory types the operating
// system keeps after ExitBootServices. Such records are kept on purpose for the life of
// the boot (shared records, module-wide state, tables published for others); what none
// of them reaches is a leak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/boot_services/boot_services.h"

namespace sim {

struct MemoryRoot {
  const void* begin;  // a range scanned for pointers
  std::size_t size;
  std::string what;  // "installed protocol interface", "Selvane.efi module data", ...
};

// One entry per allocation: the root that keeps it ("" for a leak). After
// ExitBootServices the OS loader's memory (EfiLoaderCode, EfiLoaderData) is the
// operating system's too.
std::vector<std::string> KeptBy(const std::vector<Allocation>& allocations, const std::vector<MemoryRoot>& roots,
                                bool boot_services_exited);

// The writable data (globals) of the running program, where host-linked images keep
// their module-wide state.
MemoryRoot ProgramData();

}  // namespace sim
