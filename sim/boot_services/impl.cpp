/*
 * Sets up the boot services state and forwards the memory services to the MemoryManager.
 * Allocations carry a description of their caller, built from the current tag and return address;
 * frees and memory map queries do not need one. Small helpers for result buffers, event signalling
 * and the system table checksum serve the other services.
 */
#include "sim/boot_services/impl.h"

#include <execinfo.h>

#include "sim/boot_services/crc32.h"

namespace sim {

BootServices::Impl::Impl(VirtualClock& clock_in, Instruments& instruments_in)
    : clock(clock_in), instruments(instruments_in), events(clock_in, instruments_in), memory(instruments_in) {
  BuildTable();
  core_image = CreateCoreImage();
}

// The host stack is searched for the service call's return address, and up to six frames beyond it
// are kept: a match at index 5 yields frames 6 to 11. Without a match, outer_returns stays empty.
AllocationCaller BootServices::Impl::Caller() const {
  AllocationCaller caller{caller_tag, return_address, {}};
  if (return_address == nullptr) return caller;
  constexpr int kFrames = 24;        // the simulator's own frames come first
  constexpr std::size_t kOuter = 6;  // enough to pass a pool helper or two
  void* frames[kFrames];
  const int count = backtrace(frames, kFrames);
  for (int i = 0; i < count; ++i) {
    if (frames[i] != return_address) continue;
    for (int j = i + 1; j < count && caller.outer_returns.size() < kOuter; ++j)
      caller.outer_returns.push_back(frames[j]);
    break;
  }
  return caller;
}

EFI_STATUS BootServices::Impl::AllocatePages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, UINTN pages,
                                             EFI_PHYSICAL_ADDRESS* address) {
  return memory.AllocatePages(how, type, pages, address, Caller());
}

EFI_STATUS BootServices::Impl::FreePages(EFI_PHYSICAL_ADDRESS address, UINTN pages) {
  return memory.FreePages(address, pages);
}

EFI_STATUS BootServices::Impl::GetMemoryMap(UINTN* map_size, EFI_MEMORY_DESCRIPTOR* map, UINTN* map_key,
                                            UINTN* descriptor_size, UINT32* descriptor_version) {
  return memory.GetMemoryMap(map_size, map, map_key, descriptor_size, descriptor_version);
}

EFI_STATUS BootServices::Impl::AllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer) {
  return memory.AllocatePool(type, size, buffer, Caller());
}

EFI_STATUS BootServices::Impl::FreePool(void* buffer) { return memory.FreePool(buffer); }

// The buffer is ordinary pool, so whoever receives it can release it with FreePool.
EFI_STATUS BootServices::Impl::AllocateResult(UINTN size, void** buffer) {
  return memory.AllocatePool(EfiBootServicesData, size, buffer, Caller());
}

void BootServices::Impl::SignalAll(const std::vector<EFI_EVENT>& events_to_signal) {
  for (EFI_EVENT event : events_to_signal) events.Signal(event);
}

// Does nothing until a system table is attached. Call it after changing the table, since its
// header carries a checksum of the contents.
void BootServices::Impl::UpdateSystemTableCrc() {
  if (system_table != nullptr) UpdateTableCrc(&system_table->Hdr);
}

}  // namespace sim
