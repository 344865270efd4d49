// AllocatePool and FreePool with per-caller accounting.
#include <dlfcn.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/boot_services/memory.h"

namespace sim {

// Builds "tag (module+0xoffset)", or whichever half is known, or "simulator" when neither is. The
// offset counts from the module's load base, so it stays the same when the module is loaded
// elsewhere.
std::string AllocationCaller::Describe() const {
  std::string where;
  if (return_address != nullptr) {
    Dl_info info{};
    char text[64];
    if (dladdr(return_address, &info) != 0 && info.dli_fname != nullptr) {
      const char* slash = std::strrchr(info.dli_fname, '/');
      std::snprintf(text, sizeof text, "+0x%" PRIxPTR,
                    reinterpret_cast<std::uintptr_t>(return_address) -
                        reinterpret_cast<std::uintptr_t>(info.dli_fbase));
      where = std::string(slash ? slash + 1 : info.dli_fname) + text;
    } else {
      std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(return_address));
      where = text;
    }
  }
  if (tag.empty()) return where.empty() ? "simulator" : where;
  return where.empty() ? tag : tag + " (" + where + ")";
}

bool MemoryManager::IsAllocatableType(EFI_MEMORY_TYPE type) {
  // Values from EfiMaxMemoryType up to 0x6FFFFFFF belong to no range and are refused.
  if (type >= EfiMaxMemoryType) return type >= 0x70000000u;  // OEM and OS loader ranges
  return type != EfiConventionalMemory && type != EfiPersistentMemory && type != EfiUnacceptedMemoryType;
}

EFI_STATUS MemoryManager::AllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer,
                                       const AllocationCaller& caller) {
  if (buffer == nullptr || !IsAllocatableType(type)) return EFI_INVALID_PARAMETER;
  // Has to precede the size check below, which needs the memory to be described.
  if (regions_.empty()) DescribeDefaultMemory();
  if (ShouldFail(Allocation::Kind::Pool, caller) || size > ConventionalBytes()) return EFI_OUT_OF_RESOURCES;
  void* memory = nullptr;
  // A zero-size request still takes one byte, because posix_memalign may return null for size 0
  // and the block needs an address of its own as its key in pool_. The recorded size stays 0, so
  // the accounting does not count that byte.
  if (posix_memalign(&memory, EFI_PAGE_SIZE, size == 0 ? 1 : size) != 0) return EFI_OUT_OF_RESOURCES;
  std::memset(memory, kFreshPattern, size);
  pool_[memory] = PoolBlock{size, type, caller, next_sequence_++};
  stats_.pool_bytes_in_use += size;
  stats_.pool_bytes_peak = std::max(stats_.pool_bytes_peak, stats_.pool_bytes_in_use);
  ++stats_.pool_allocations;
  instruments_.pool_bytes_in_use = stats_.pool_bytes_in_use;
  instruments_.pool_bytes_peak = stats_.pool_bytes_peak;
  instruments_.pool_allocations = stats_.pool_allocations;
  // A successful allocation or free advances the key, so one read earlier no longer matches.
  ++map_key_;
  *buffer = memory;
  return EFI_SUCCESS;
}

EFI_STATUS MemoryManager::FreePool(void* buffer) {
  // Only the exact address AllocatePool returned is a key here. A pointer into the middle of a
  // block, or one freed before, ends in EFI_INVALID_PARAMETER with nothing touched.
  auto found = pool_.find(buffer);
  if (buffer == nullptr || found == pool_.end()) return EFI_INVALID_PARAMETER;
  // The fill and the accounting read the size from the record, so both must come before the erase.
  std::memset(buffer, kFreedPattern, found->second.size);
  stats_.pool_bytes_in_use -= found->second.size;
  instruments_.pool_bytes_in_use = stats_.pool_bytes_in_use;
  pool_.erase(found);
  std::free(buffer);
  ++map_key_;
  return EFI_SUCCESS;
}

std::vector<Allocation> MemoryManager::Leaks() const {
  std::vector<Allocation> leaks;
  for (const auto& [address, block] : pool_)
    leaks.push_back({Allocation::Kind::Pool, reinterpret_cast<EFI_PHYSICAL_ADDRESS>(address), block.size, block.type,
                     block.caller, block.sequence});
  for (const auto& [address, region] : regions_)
    if (region.allocated)
      leaks.push_back({Allocation::Kind::Pages, address, region.pages * EFI_PAGE_SIZE, region.type, region.caller,
                       region.sequence});
  // Pool blocks were collected first and page regions second; sorting by sequence number merges
  // the two groups.
  std::sort(leaks.begin(), leaks.end(),
            [](const Allocation& a, const Allocation& b) { return a.sequence < b.sequence; });
  return leaks;
}

}  // namespace sim
