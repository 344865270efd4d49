// A zeroed boot-services pool buffer that frees itself. SettingSync links no support
// library, so it keeps this small owner of its own.
#pragma once

#include "setting_sync/setting_sync_state.h"

class PoolBuffer {
 public:
  PoolBuffer() = default;
  PoolBuffer(const PoolBuffer&) = delete;
  PoolBuffer& operator=(const PoolBuffer&) = delete;
  ~PoolBuffer() { Free(); }

  // Frees what the buffer held, then allocates Size zeroed bytes. False when the
  // allocation fails (the buffer is then empty).
  bool AllocateZeroed(UINTN Size) {
    Free();
    void* memory = nullptr;
    if (EFI_ERROR(gSettingSync.BootServices->AllocatePool(EfiBootServicesData, Size, &memory)) || memory == nullptr)
      return false;
    bytes_ = static_cast<UINT8*>(memory);
    for (UINTN i = 0; i < Size; ++i) bytes_[i] = 0;
    return true;
  }

  void Free() {
    if (bytes_ != nullptr) gSettingSync.BootServices->FreePool(bytes_);
    bytes_ = nullptr;
  }

  UINT8* Bytes() const { return bytes_; }

 private:
  UINT8* bytes_ = nullptr;
};
