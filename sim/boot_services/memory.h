// Pool and pages with per-caller accounting, the physical memory map, and allocation
// fault injection.
//
// Pool buffers come from the host heap, so the sanitizers see every overrun and every
// use after FreePool; they are filled with a pattern because firmware pool is not
// zeroed. Each starts on a page of its own, so the pages that hold a block hold no
// other block and the memory map describes them with the block's type, as firmware
// carves pool from pages of the pool's type. Pages are real host memory at their
// physical address: each conventional range is reserved in the host address space (at
// its own address where that is free), an allocated page is readable and writable, a
// free one faults; pages of a code type are also executable, under the
// privileged-instruction trap. Loaded images occupy the pages they are mapped in, of the image's
// code type.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "sim/boot_services/boot_services.h"
#include "uefi/tables.h"

namespace sim {

class MemoryManager {
 public:
  // Larger than the record, as firmware may make it: callers must step by it.
  static constexpr UINTN kDescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR) + 8;
  static constexpr UINT32 kDescriptorVersion = 1;
  static constexpr std::uint8_t kFreshPattern = 0xAF;
  static constexpr std::uint8_t kFreedPattern = 0xDF;

  explicit MemoryManager(Instruments& instruments) : instruments_(instruments) {}
  ~MemoryManager();
  MemoryManager(const MemoryManager&) = delete;
  MemoryManager& operator=(const MemoryManager&) = delete;

  // False when the range is empty or overlaps one already described.
  bool AddRange(EFI_PHYSICAL_ADDRESS base, UINT64 pages, EFI_MEMORY_TYPE type);
  // The same for memory the firmware itself filled (its ACPI tables). Before anything
  // is described the range waits for the default memory, which is described when it is
  // first needed, as it would be without it.
  bool AddFirmwareRange(EFI_PHYSICAL_ADDRESS base, UINT64 pages, EFI_MEMORY_TYPE type);

  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer, const AllocationCaller& caller);
  EFI_STATUS FreePool(void* buffer);
  bool IsPool(const void* buffer) const { return pool_.count(buffer) != 0; }

  EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, UINTN pages, EFI_PHYSICAL_ADDRESS* memory,
                           const AllocationCaller& caller);
  EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages);
  // The pages of a loaded image; nothing for an image without memory (size 0).
  void AddImage(const void* base, UINT64 size, EFI_MEMORY_TYPE type);
  void RemoveImage(const void* base, UINT64 size, EFI_MEMORY_TYPE type);
  EFI_STATUS GetMemoryMap(UINTN* map_size, EFI_MEMORY_DESCRIPTOR* map, UINTN* map_key, UINTN* descriptor_size,
                          UINT32* descriptor_version);
  UINTN MapKey() const { return map_key_; }
  // What GetMemoryMap reports, in address order.
  std::vector<EFI_MEMORY_DESCRIPTOR> Map();

  void InjectFault(const AllocationFault& fault) { faults_.push_back({fault, 0}); }
  void ClearFaults() { faults_.clear(); }
  MemoryStats Stats() const { return stats_; }
  std::vector<Allocation> Leaks() const;

 private:
  struct PoolBlock {
    UINTN size;
    EFI_MEMORY_TYPE type;
    AllocationCaller caller;
    std::uint64_t sequence;
  };
  struct Region {
    UINT64 pages;
    EFI_MEMORY_TYPE type;
    bool allocated = false;
    std::uint64_t sequence = 0;
    AllocationCaller caller;
  };
  struct ImagePages {
    UINT64 size;
    EFI_MEMORY_TYPE type;
  };
  struct ArmedFault {
    AllocationFault fault;
    std::uint64_t seen;
  };
  struct HostReservation {
    void* base;
    std::size_t bytes;
  };

  static bool IsAllocatableType(EFI_MEMORY_TYPE type);
  static bool IsCodeType(EFI_MEMORY_TYPE type);
  // Takes the code pages allocated at `base` off the trap's table.
  void ForgetCodePages(EFI_PHYSICAL_ADDRESS base);
  bool ShouldFail(Allocation::Kind kind, const AllocationCaller& caller);
  struct FirmwareRange {
    EFI_PHYSICAL_ADDRESS base;
    UINT64 pages;
    EFI_MEMORY_TYPE type;
  };
  std::vector<FirmwareRange> waiting_firmware_ranges_;
  void DescribeDefaultMemory();
  UINT64 ConventionalBytes() const;
  bool IsFree(const Region& region) const { return !region.allocated && region.type == EfiConventionalMemory; }
  // Splits regions so that one starts at `address` (which lies inside a region).
  void SplitAt(EFI_PHYSICAL_ADDRESS address);
  void MergeAround(EFI_PHYSICAL_ADDRESS address);
  std::optional<EFI_PHYSICAL_ADDRESS> FindFree(EFI_ALLOCATE_TYPE how, EFI_PHYSICAL_ADDRESS limit, UINT64 pages) const;
  bool IsFreeRange(EFI_PHYSICAL_ADDRESS base, UINT64 pages) const;
  std::optional<EFI_PHYSICAL_ADDRESS> Reserve(EFI_PHYSICAL_ADDRESS base, UINT64 bytes);
  std::vector<EFI_MEMORY_DESCRIPTOR> Describe() const;

  Instruments& instruments_;
  std::unordered_map<const void*, PoolBlock> pool_;
  std::map<EFI_PHYSICAL_ADDRESS, Region> regions_;
  std::multimap<const void*, ImagePages> images_;
  std::vector<HostReservation> reservations_;
  std::vector<EFI_PHYSICAL_ADDRESS> code_pages_;  // allocations of a code type, registered as image code
  std::vector<ArmedFault> faults_;
  MemoryStats stats_;
  std::uint64_t next_sequence_ = 1;
  UINTN map_key_ = 1;
};

}  // namespace sim
