/*
 * Reserves inaccessible pages at fixed addresses and registers the exact windows with the trap, so
 * that image accesses there fault and can be emulated. A failed Place leaves nothing behind, and
 * the destructor undoes what placed_ records.
 */
#include "sim/pe/physical_windows.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "sim/core/hex_text.h"
#include "sim/pe/privileged_trap.h"

namespace sim {
// Moves covered_to up through adjoining ranges: for [0x1000, 0x4000), entries 1000-2000 and
// 2000-4000 without access take it to 0x2000, then 0x4000. A gap leaves it stuck and the result is
// false; a zero size gives true.
bool IsInaccessibleHostRange(std::uint64_t base, std::uint64_t size) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::uint64_t covered_to = base;
  const std::uint64_t end = base + size;
  // The map lists ranges in address order; walk them until the range is covered.
  while (covered_to < end && std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos) continue;
    const std::uint64_t from = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uint64_t to = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (to <= covered_to || from > covered_to) continue;
    if (perms.compare(0, 3, "---") != 0) return false;
    covered_to = to;
  }
  return covered_to >= end;
}

std::string PhysicalWindows::Place(std::uint64_t base, std::uint64_t size) {
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  // Mappings cover whole pages: with 4096-byte pages, base 0x1010 and size 0x20 reserve [0x1000,
  // 0x2000).
  const std::uint64_t first = base / page * page;
  const std::uint64_t last = (base + size + page - 1) / page * page;
  bool mapped = false;
  void* at = mmap(reinterpret_cast<void*>(first), last - first, PROT_NONE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (at == reinterpret_cast<void*>(first)) {
    mapped = true;
  } else {
    if (at != MAP_FAILED) munmap(at, last - first);  // kernels without NOREPLACE place it elsewhere
    // This also accepts a window whose pages an earlier Place reserved, since those are
    // inaccessible too.
    if (!IsInaccessibleHostRange(first, last - first))
      return "the window at " + Hex(base) + " overlaps memory of this process and cannot be placed";
  }
  if (!RegisterTrappedMemory(base, size)) {
    if (mapped) munmap(reinterpret_cast<void*>(first), last - first);
    return "too many physical windows";
  }
  placed_.push_back({base, size, mapped});
  return {};
}

PhysicalWindows::~PhysicalWindows() {
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  for (const Placed& p : placed_) {
    UnregisterTrappedMemory(p.base);
    const std::uint64_t first = p.base / page * page;
    const std::uint64_t last = (p.base + p.size + page - 1) / page * page;
    // Removes just the mappings Place made; ranges that were inaccessible already stay.
    if (p.mapped) munmap(reinterpret_cast<void*>(first), last - first);
  }
}

}  // namespace sim
