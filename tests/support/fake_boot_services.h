// A malloc-backed boot-services table for the pool helpers: installed into
// gSupportServices while the object lives, it counts calls, tracks live buffers and
// can be told to refuse allocations.
#pragma once

#include <cstddef>
#include <map>

#include "support/services.h"

class FakeBootServices {
 public:
  FakeBootServices();
  ~FakeBootServices();
  FakeBootServices(const FakeBootServices&) = delete;
  FakeBootServices& operator=(const FakeBootServices&) = delete;

  void FailAllocations(bool fail) { fail_ = fail; }

  std::size_t Allocations() const { return allocations_; }
  std::size_t Frees() const { return frees_; }
  bool IsLive(const void* buffer) const { return live_.count(const_cast<void*>(buffer)) != 0; }
  std::size_t LiveCount() const { return live_.size(); }
  EFI_MEMORY_TYPE LastType() const { return lastType_; }
  UINTN LastSize() const { return lastSize_; }

 private:
  static EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer);
  static EFI_STATUS EFIAPI FreePool(void* buffer);
  static FakeBootServices* active_;

  EFI_BOOT_SERVICES table_{};
  SupportServices saved_{};
  bool fail_ = false;
  std::size_t allocations_ = 0;
  std::size_t frees_ = 0;
  EFI_MEMORY_TYPE lastType_ = EfiReservedMemoryType;
  UINTN lastSize_ = 0;
  std::map<void*, UINTN> live_;
};
