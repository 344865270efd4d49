#include "sim/platform/allocation_reach.h"

#include <link.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <numeric>

namespace sim {
namespace {

bool OutlivesBootServices(EFI_MEMORY_TYPE type, bool exited) {
  switch (type) {
    case EfiLoaderCode:
    case EfiLoaderData: return exited;
    case EfiReservedMemoryType:
    case EfiRuntimeServicesCode:
    case EfiRuntimeServicesData:
    case EfiACPIReclaimMemory:
    case EfiACPIMemoryNVS: return true;
    default: return false;
  }
}

const char* TypeName(EFI_MEMORY_TYPE type) {
  switch (type) {
    case EfiLoaderCode: return "EfiLoaderCode";
    case EfiLoaderData: return "EfiLoaderData";
    case EfiReservedMemoryType: return "EfiReservedMemoryType";
    case EfiRuntimeServicesCode: return "EfiRuntimeServicesCode";
    case EfiRuntimeServicesData: return "EfiRuntimeServicesData";
    case EfiACPIReclaimMemory: return "EfiACPIReclaimMemory";
    default: return "EfiACPIMemoryNVS";
  }
}

class Reach {
 public:
  explicit Reach(const std::vector<Allocation>& allocations) : allocations_(allocations), kept_(allocations.size()) {
    order_.resize(allocations.size());
    std::iota(order_.begin(), order_.end(), 0);
    std::sort(order_.begin(), order_.end(),
              [&](std::size_t a, std::size_t b) { return allocations[a].address < allocations[b].address; });
    starts_.reserve(order_.size());
    for (std::size_t index : order_) starts_.push_back(allocations[index].address);
    for (const Allocation& allocation : allocations) {
      lowest_ = std::min(lowest_, allocation.address);
      highest_ = std::max(highest_, allocation.address + std::max<std::uint64_t>(allocation.bytes, 1));
    }
  }

  void Keep(std::size_t index, const std::string& why) {
    if (!kept_[index].empty()) return;
    kept_[index] = why;
    pending_.push_back(index);
  }

  // Reads the range word by word: its bytes may lie anywhere (an image's padding, a
  // global's neighbours), so the reads bypass the sanitizer's bounds.
  __attribute__((no_sanitize("address"))) void Scan(const void* begin, std::size_t size, const std::string& why) {
    const auto* bytes = static_cast<const std::uint8_t*>(begin);
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(begin) + 7) & ~std::uintptr_t{7};
    for (std::uintptr_t at = start; at + 8 <= reinterpret_cast<std::uintptr_t>(bytes) + size; at += 8) {
      const std::uint64_t value = *reinterpret_cast<const volatile std::uint64_t*>(at);
      if (auto index = Holding(value)) Keep(*index, why);
    }
  }

  void Drain() {
    while (!pending_.empty()) {
      const std::size_t index = pending_.front();
      pending_.pop_front();
      const Allocation& allocation = allocations_[index];
      Scan(reinterpret_cast<const void*>(allocation.address), allocation.bytes, kept_[index]);
    }
  }

  std::vector<std::string> Result() const { return kept_; }

 private:
  std::optional<std::size_t> Holding(std::uint64_t value) const {
    // Most words scanned (zeros, counts, pointers into the program) lie outside every
    // allocation: they are told apart before the search.
    if (value < lowest_ || value >= highest_) return std::nullopt;
    // The first allocation that starts after the value, searched over plain words: the
    // scan reads every word of the program's data, in the unoptimised build too.
    const std::uint64_t* starts = starts_.data();
    std::size_t low = 0, high = starts_.size();
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (starts[middle] <= value) low = middle + 1;
      else high = middle;
    }
    if (low == 0) return std::nullopt;
    const std::size_t index = order_[low - 1];
    const Allocation& allocation = allocations_[index];
    if (value - allocation.address >= std::max<std::uint64_t>(allocation.bytes, 1)) return std::nullopt;
    return index;
  }

  const std::vector<Allocation>& allocations_;
  std::vector<std::size_t> order_;     // the allocations by address
  std::vector<std::uint64_t> starts_;  // their addresses, in that order
  std::uint64_t lowest_ = UINT64_MAX;  // the lowest allocated address
  std::uint64_t highest_ = 0;          // one past the highest allocated byte
  std::vector<std::string> kept_;
  std::deque<std::size_t> pending_;
};

}  // namespace

std::vector<std::string> KeptBy(const std::vector<Allocation>& allocations, const std::vector<MemoryRoot>& roots,
                                bool boot_services_exited) {
  Reach reach(allocations);
  for (std::size_t i = 0; i < allocations.size(); ++i)
    if (OutlivesBootServices(allocations[i].type, boot_services_exited))
      reach.Keep(i, std::string("memory the operating system keeps (") + TypeName(allocations[i].type) + ")");
  reach.Drain();
  for (const auto& root : roots) {
    reach.Scan(root.begin, root.size, root.what);
    reach.Drain();
  }
  return reach.Result();
}

MemoryRoot ProgramData() {
  struct Found {
    std::uintptr_t begin = 0, end = 0;
  } found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto* out = static_cast<Found*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_W)) continue;
          const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
          if (out->begin == 0 || begin < out->begin) out->begin = begin;
          out->end = std::max<std::uintptr_t>(out->end, begin + segment.p_memsz);
        }
        return 1;  // the program itself comes first
      },
      &found);
  return {reinterpret_cast<const void*>(found.begin), found.end - found.begin, "module data of the program's images"};
}

}  // namespace sim
