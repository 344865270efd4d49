// AllocatePages and FreePages over the described conventional memory, top down.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "sim/boot_services/memory.h"
#include "sim/pe/privileged_trap.h"

namespace sim {

bool MemoryManager::IsCodeType(EFI_MEMORY_TYPE type) {
  return type == EfiLoaderCode || type == EfiBootServicesCode || type == EfiRuntimeServicesCode;
}

void MemoryManager::ForgetCodePages(EFI_PHYSICAL_ADDRESS base) {
  auto found = std::find(code_pages_.begin(), code_pages_.end(), base);
  if (found == code_pages_.end()) return;
  UnregisterTrappedCode(reinterpret_cast<void*>(base));
  code_pages_.erase(found);
}

void MemoryManager::SplitAt(EFI_PHYSICAL_ADDRESS address) {
  auto next = regions_.upper_bound(address);
  if (next == regions_.begin()) return;
  auto containing = std::prev(next);
  EFI_PHYSICAL_ADDRESS start = containing->first;
  if (start == address) return;
  UINT64 head_pages = (address - start) / EFI_PAGE_SIZE;
  if (head_pages >= containing->second.pages) return;
  Region tail = containing->second;
  tail.pages -= head_pages;
  containing->second.pages = head_pages;
  regions_[address] = tail;
}

void MemoryManager::MergeAround(EFI_PHYSICAL_ADDRESS address) {
  auto at = regions_.find(address);
  if (at == regions_.end()) return;
  auto next = std::next(at);
  if (next != regions_.end() && IsFree(at->second) && IsFree(next->second) &&
      at->first + at->second.pages * EFI_PAGE_SIZE == next->first) {
    at->second.pages += next->second.pages;
    regions_.erase(next);
  }
  if (at != regions_.begin()) {
    auto previous = std::prev(at);
    if (IsFree(previous->second) && IsFree(at->second) &&
        previous->first + previous->second.pages * EFI_PAGE_SIZE == at->first) {
      previous->second.pages += at->second.pages;
      regions_.erase(at);
    }
  }
}

bool MemoryManager::IsFreeRange(EFI_PHYSICAL_ADDRESS base, UINT64 pages) const {
  if (base > ~0ULL - pages * EFI_PAGE_SIZE) return false;
  auto next = regions_.upper_bound(base);
  if (next == regions_.begin()) return false;
  const auto& [start, region] = *std::prev(next);
  return IsFree(region) && base + pages * EFI_PAGE_SIZE <= start + region.pages * EFI_PAGE_SIZE;
}

std::optional<EFI_PHYSICAL_ADDRESS> MemoryManager::FindFree(EFI_ALLOCATE_TYPE how, EFI_PHYSICAL_ADDRESS limit,
                                                            UINT64 pages) const {
  UINT64 bytes = pages * EFI_PAGE_SIZE;
  for (auto it = regions_.rbegin(); it != regions_.rend(); ++it) {
    const auto& [start, region] = *it;
    if (!IsFree(region) || region.pages < pages) continue;
    EFI_PHYSICAL_ADDRESS top = start + region.pages * EFI_PAGE_SIZE;  // one past the end
    if (how == AllocateMaxAddress && limit != ~0ULL) top = std::min(top, (limit + 1) / EFI_PAGE_SIZE * EFI_PAGE_SIZE);
    if (top >= start + bytes) return top - bytes;
  }
  return std::nullopt;
}

EFI_STATUS MemoryManager::AllocatePages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, UINTN pages,
                                        EFI_PHYSICAL_ADDRESS* memory, const AllocationCaller& caller) {
  if (memory == nullptr || how >= MaxAllocateType || !IsAllocatableType(type) || pages == 0)
    return EFI_INVALID_PARAMETER;
  if (how == AllocateAddress && *memory % EFI_PAGE_SIZE != 0) return EFI_INVALID_PARAMETER;
  if (regions_.empty()) DescribeDefaultMemory();
  if (pages > ConventionalBytes() / EFI_PAGE_SIZE) return how == AllocateAddress ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
  if (ShouldFail(Allocation::Kind::Pages, caller)) return EFI_OUT_OF_RESOURCES;

  std::optional<EFI_PHYSICAL_ADDRESS> base;
  if (how == AllocateAddress) {
    if (IsFreeRange(*memory, pages)) base = *memory;
    if (!base) return EFI_NOT_FOUND;
  } else {
    base = FindFree(how, *memory, pages);
    if (!base) return how == AllocateMaxAddress ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
  }
  UINT64 bytes = pages * EFI_PAGE_SIZE;
  void* host = reinterpret_cast<void*>(*base);
  // Code pages run under the privileged-instruction trap, as a loader's modules do.
  const bool code = IsCodeType(type);
  if (mprotect(host, bytes, PROT_READ | PROT_WRITE | (code ? PROT_EXEC : 0)) != 0) return EFI_OUT_OF_RESOURCES;
  if (code && !RegisterTrappedCode(host, bytes, caller.tag.empty() ? "code pages" : caller.tag)) {
    mprotect(host, bytes, PROT_NONE);
    return EFI_OUT_OF_RESOURCES;
  }
  if (code) code_pages_.push_back(*base);
  std::memset(host, kFreshPattern, bytes);

  SplitAt(*base);
  SplitAt(*base + bytes);
  Region& region = regions_.at(*base);
  region.type = type;
  region.allocated = true;
  region.sequence = next_sequence_++;
  region.caller = caller;
  stats_.pages_in_use += pages;
  stats_.pages_peak = std::max(stats_.pages_peak, stats_.pages_in_use);
  ++stats_.page_allocations;
  ++map_key_;
  *memory = *base;
  return EFI_SUCCESS;
}

EFI_STATUS MemoryManager::FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  if (memory % EFI_PAGE_SIZE != 0 || pages == 0) return EFI_INVALID_PARAMETER;
  auto next = regions_.upper_bound(memory);
  if (next == regions_.begin()) return EFI_NOT_FOUND;
  const auto& [start, region] = *std::prev(next);
  if (!region.allocated || pages > region.pages ||
      memory + pages * EFI_PAGE_SIZE > start + region.pages * EFI_PAGE_SIZE)
    return EFI_NOT_FOUND;
  UINT64 bytes = pages * EFI_PAGE_SIZE;
  void* host = reinterpret_cast<void*>(memory);
  if (IsCodeType(region.type)) ForgetCodePages(memory);
  std::memset(host, kFreedPattern, bytes);
  madvise(host, bytes, MADV_DONTNEED);
  mprotect(host, bytes, PROT_NONE);

  SplitAt(memory);
  SplitAt(memory + bytes);
  Region& freed = regions_.at(memory);
  freed = Region{freed.pages, EfiConventionalMemory, false, 0, {}};
  MergeAround(memory);
  stats_.pages_in_use -= pages;
  ++map_key_;
  return EFI_SUCCESS;
}

}  // namespace sim
