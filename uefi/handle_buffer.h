// An owning LocateHandleBuffer result: the buffer the service allocated is freed with
// FreePool when the owner goes, and the handles are seen as a span.
#pragma once

#include <span>
#include <utility>

#include "uefi/status.h"
#include "uefi/tables.h"

class [[nodiscard]] HandleBuffer {
 public:
  HandleBuffer() = default;
  HandleBuffer(const HandleBuffer&) = delete;
  HandleBuffer& operator=(const HandleBuffer&) = delete;
  HandleBuffer(HandleBuffer&& Other)
      : boot_(Other.boot_),
        status_(Other.status_),
        handles_(std::exchange(Other.handles_, nullptr)),
        count_(std::exchange(Other.count_, 0)) {}
  HandleBuffer& operator=(HandleBuffer&& Other) {
    if (this != &Other) {
      Free();
      boot_ = Other.boot_;
      status_ = Other.status_;
      handles_ = std::exchange(Other.handles_, nullptr);
      count_ = std::exchange(Other.count_, 0);
    }
    return *this;
  }
  ~HandleBuffer() { Free(); }

  // One LocateHandleBuffer call. Whatever buffer the service hands back is owned, even
  // with an error; the handles are empty unless the call succeeded with a buffer.
  static HandleBuffer Locate(EFI_BOOT_SERVICES* Boot, EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID* Protocol) {
    HandleBuffer located;
    located.boot_ = Boot;
    UINTN count = 0;
    located.status_ = Boot->LocateHandleBuffer(SearchType, Protocol, nullptr, &count, &located.handles_);
    located.count_ = EFI_ERROR(located.status_) || located.handles_ == nullptr ? 0 : count;
    return located;
  }
  // The handles carrying P.
  template <typename P>
  static HandleBuffer Carrying(EFI_BOOT_SERVICES* Boot) {
    return Locate(Boot, ByProtocol, &P::kGuid);
  }

  EFI_STATUS Status() const { return status_; }
  std::span<EFI_HANDLE> Handles() const { return {handles_, count_}; }
  EFI_HANDLE* begin() const { return handles_; }
  EFI_HANDLE* end() const { return handles_ + count_; }
  EFI_HANDLE operator[](UINTN Index) const { return handles_[Index]; }
  UINTN Count() const { return count_; }
  bool Empty() const { return count_ == 0; }
  // The buffer as the service returned it, possibly null.
  EFI_HANDLE* Data() const { return handles_; }
  // Hands the buffer over to a caller that frees it with FreePool.
  EFI_HANDLE* Release() {
    count_ = 0;
    return std::exchange(handles_, nullptr);
  }

 private:
  void Free() {
    if (handles_ != nullptr && boot_ != nullptr && boot_->FreePool != nullptr) boot_->FreePool(handles_);
    handles_ = nullptr;
    count_ = 0;
  }

  EFI_BOOT_SERVICES* boot_ = nullptr;
  EFI_STATUS status_ = EFI_NOT_FOUND;
  EFI_HANDLE* handles_ = nullptr;
  UINTN count_ = 0;
};
