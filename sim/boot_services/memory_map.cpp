// Physical memory: the described ranges, their host backing, loaded images, and
// GetMemoryMap over all of it.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "sim/boot_services/memory.h"
#include "sim/pe/privileged_trap.h"

namespace sim {

namespace {

// Keeps the table of physical ranges, gives conventional ones host address space, and reports them
// as a memory map. AddRange checks a range, has Reserve map it without access rights when it is
// conventional, and records it in regions_; AllocatePages later opens parts of it. GetMemoryMap
// walks regions_ in address order and joins neighbours that look alike. If no range has been added
// by the time the map is asked for, the default memory is described first. Changes to the table
// raise map_key_, which is handed out with the map.
constexpr UINT64 kMemoryUc = 0x1;
constexpr UINT64 kMemoryWb = 0x8;
constexpr UINT64 kMemoryRuntime = 0x8000000000000000ULL;

UINT64 AttributesFor(EFI_MEMORY_TYPE type) {
  switch (type) {
    case EfiMemoryMappedIO:
    case EfiMemoryMappedIOPortSpace: return kMemoryUc;
    case EfiRuntimeServicesCode:
    case EfiRuntimeServicesData: return kMemoryWb | kMemoryRuntime;
    default: return kMemoryWb;
  }
}

}  // namespace

MemoryManager::~MemoryManager() {
  for (auto& [address, block] : pool_) std::free(const_cast<void*>(address));
  while (!code_pages_.empty()) ForgetCodePages(code_pages_.back());
  for (const HostReservation& reservation : reservations_) {
    UnregisterSimulatedRam(reinterpret_cast<std::uint64_t>(reservation.base));
    munmap(reservation.base, reservation.bytes);
  }
}

std::optional<EFI_PHYSICAL_ADDRESS> MemoryManager::Reserve(EFI_PHYSICAL_ADDRESS base, UINT64 bytes) {
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  void* wanted = reinterpret_cast<void*>(base);
  void* mapped = mmap(wanted, bytes, PROT_NONE, kFlags | MAP_FIXED_NOREPLACE, -1, 0);
  if (mapped != MAP_FAILED && mapped != wanted) {
    munmap(mapped, bytes);  // a kernel that took the address as a hint only
    mapped = MAP_FAILED;
  }
  if (mapped == MAP_FAILED) {
    // The host uses that address (another platform of the same process, the program
    // itself): the range moves to wherever the host has room.
    mapped = mmap(nullptr, bytes, PROT_NONE, kFlags, -1, 0);
    if (mapped == MAP_FAILED) return std::nullopt;
    instruments_.Count("BootServices.MemoryRangeRelocated");
  }
  reservations_.push_back({mapped, bytes});
  RegisterSimulatedRam(reinterpret_cast<std::uint64_t>(mapped), bytes);
  return reinterpret_cast<EFI_PHYSICAL_ADDRESS>(mapped);
}

bool MemoryManager::AddRange(EFI_PHYSICAL_ADDRESS base, UINT64 pages, EFI_MEMORY_TYPE type) {
  if (pages == 0 || base % EFI_PAGE_SIZE != 0 || pages > (~0ULL - base) / EFI_PAGE_SIZE) return false;
  UINT64 bytes = pages * EFI_PAGE_SIZE;
  for (const auto& [start, region] : regions_)
    if (base < start + region.pages * EFI_PAGE_SIZE && start < base + bytes) return false;
  if (type == EfiConventionalMemory) {
    std::optional<EFI_PHYSICAL_ADDRESS> backed = Reserve(base, bytes);
    if (!backed) return false;
    base = *backed;
  }
  regions_[base] = Region{pages, type, false, 0, {}};
  ++map_key_;
  return true;
}

void MemoryManager::DescribeDefaultMemory() {
  AddRange(BootServices::kDefaultMemoryBase, BootServices::kDefaultMemoryPages, EfiConventionalMemory);
  for (const FirmwareRange& range : waiting_firmware_ranges_) AddRange(range.base, range.pages, range.type);
  waiting_firmware_ranges_.clear();
}

bool MemoryManager::AddFirmwareRange(EFI_PHYSICAL_ADDRESS base, UINT64 pages, EFI_MEMORY_TYPE type) {
  if (!regions_.empty()) return AddRange(base, pages, type);
  waiting_firmware_ranges_.push_back({base, pages, type});
  return true;
}

UINT64 MemoryManager::ConventionalBytes() const {
  UINT64 bytes = 0;
  for (const auto& [start, region] : regions_)
    if (region.type == EfiConventionalMemory || region.allocated) bytes += region.pages * EFI_PAGE_SIZE;
  return bytes;
}

void MemoryManager::AddImage(const void* base, UINT64 size, EFI_MEMORY_TYPE type) {
  if (base == nullptr || size == 0) return;
  images_.emplace(base, ImagePages{size, type});
  ++map_key_;
}

void MemoryManager::RemoveImage(const void* base, UINT64 size, EFI_MEMORY_TYPE type) {
  auto [first, last] = images_.equal_range(base);
  auto found = std::find_if(first, last,
                            [&](const auto& entry) { return entry.second.size == size && entry.second.type == type; });
  if (found == last) return;
  images_.erase(found);
  ++map_key_;
}

std::vector<EFI_MEMORY_DESCRIPTOR> MemoryManager::Describe() const {
  struct Span {
    EFI_PHYSICAL_ADDRESS start;
    EFI_PHYSICAL_ADDRESS end;
    EFI_MEMORY_TYPE type;
  };
  std::vector<Span> spans;
  spans.reserve(regions_.size() + pool_.size() + images_.size());
  for (const auto& [start, region] : regions_)
    spans.push_back({start, start + region.pages * EFI_PAGE_SIZE, region.type});
  // Host memory is described by the whole pages that hold it.
  auto add_host = [&spans](const void* at, UINT64 bytes, EFI_MEMORY_TYPE type) {
    const auto address = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(at);
    const EFI_PHYSICAL_ADDRESS end = address + std::max<UINT64>(bytes, 1);
    spans.push_back({address / EFI_PAGE_SIZE * EFI_PAGE_SIZE, (end + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE * EFI_PAGE_SIZE,
                     type});
  };
  for (const auto& [address, block] : pool_) add_host(address, block.size, block.type);
  for (const auto& [base, image] : images_) add_host(base, image.size, image.type);
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });

  // Descriptors never overlap: where two host images share a page (host-linked images
  // live in one program), the one loaded first keeps it.
  std::vector<EFI_MEMORY_DESCRIPTOR> descriptors;
  EFI_PHYSICAL_ADDRESS described_to = 0;
  for (Span span : spans) {
    if (span.end <= described_to) continue;
    span.start = std::max(span.start, described_to);
    described_to = span.end;
    const UINT64 pages = (span.end - span.start) / EFI_PAGE_SIZE;
    const UINT64 attributes = AttributesFor(span.type);
    if (!descriptors.empty()) {
      EFI_MEMORY_DESCRIPTOR& last = descriptors.back();
      if (last.Type == span.type && last.Attribute == attributes &&
          last.PhysicalStart + last.NumberOfPages * EFI_PAGE_SIZE == span.start) {
        last.NumberOfPages += pages;
        continue;
      }
    }
    descriptors.push_back({span.type, span.start, 0, pages, attributes});
  }
  return descriptors;
}

std::vector<EFI_MEMORY_DESCRIPTOR> MemoryManager::Map() {
  if (regions_.empty()) DescribeDefaultMemory();
  return Describe();
}

EFI_STATUS MemoryManager::GetMemoryMap(UINTN* map_size, EFI_MEMORY_DESCRIPTOR* map, UINTN* map_key,
                                       UINTN* descriptor_size, UINT32* descriptor_version) {
  if (map_size == nullptr) return EFI_INVALID_PARAMETER;
  const std::vector<EFI_MEMORY_DESCRIPTOR> descriptors = Map();
  if (descriptor_size != nullptr) *descriptor_size = kDescriptorSize;
  if (descriptor_version != nullptr) *descriptor_version = kDescriptorVersion;
  UINTN needed = descriptors.size() * kDescriptorSize;
  if (*map_size < needed) {
    *map_size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (map == nullptr || map_key == nullptr || descriptor_size == nullptr || descriptor_version == nullptr)
    return EFI_INVALID_PARAMETER;
  auto* out = reinterpret_cast<std::uint8_t*>(map);
  std::memset(out, 0, needed);
  for (std::size_t i = 0; i < descriptors.size(); ++i)
    std::memcpy(out + i * kDescriptorSize, &descriptors[i], sizeof(EFI_MEMORY_DESCRIPTOR));
  *map_size = needed;
  *map_key = map_key_;
  return EFI_SUCCESS;
}

}  // namespace sim
