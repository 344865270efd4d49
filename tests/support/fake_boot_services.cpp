/*
 * Serves pool requests from malloc and free in place of the firmware. The constructor points
 * gSupportServices at its own table and the destructor puts the saved services back. The table
 * holds plain function pointers that carry no object, so the static functions reach the counters
 * and the live buffers through active_; this needs one object at a time.
 */
#include "tests/support/fake_boot_services.h"

#include <cstdlib>

#include "uefi/status.h"

FakeBootServices* FakeBootServices::active_ = nullptr;

FakeBootServices::FakeBootServices() {
  table_.AllocatePool = &FakeBootServices::AllocatePool;
  table_.FreePool = &FakeBootServices::FreePool;
  saved_ = gSupportServices;
  gSupportServices.BootServices = &table_;
  active_ = this;
}

FakeBootServices::~FakeBootServices() {
  for (auto& [buffer, size] : live_) std::free(buffer);
  gSupportServices = saved_;
  active_ = nullptr;
}

EFI_STATUS EFIAPI FakeBootServices::AllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer) {
  FakeBootServices& self = *active_;
  // Counted before the checks, so refused requests count too.
  ++self.allocations_;
  self.lastType_ = type;
  self.lastSize_ = size;
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (self.fail_) return EFI_OUT_OF_RESOURCES;
  // Exactly Size bytes (at least one, so a zero-sized pool buffer is still unique):
  // AddressSanitizer then catches any access past the end.
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) return EFI_OUT_OF_RESOURCES;
  self.live_[memory] = size;
  *buffer = memory;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeBootServices::FreePool(void* buffer) {
  FakeBootServices& self = *active_;
  ++self.frees_;
  auto found = self.live_.find(buffer);
  // Null, foreign or already freed buffers never reach free.
  if (found == self.live_.end()) return EFI_INVALID_PARAMETER;
  std::free(buffer);
  self.live_.erase(found);
  return EFI_SUCCESS;
}
