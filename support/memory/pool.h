// Pool allocation on top of the boot services (EfiBootServicesData). Whoever receives a
// buffer owns it and frees it with PoolFree (the boot services' FreePool).
#pragma once

#include "uefi/base_types.h"

void* PoolAlloc(UINTN Size);
void* PoolAllocZeroed(UINTN Size);
void* PoolDuplicate(UINTN Size, const void* Source);
// A zero-filled buffer of NewSize holding the first min(OldSize, NewSize) bytes of
// OldBuffer, which is freed. On failure null is returned and OldBuffer is untouched.
void* PoolResize(UINTN OldSize, UINTN NewSize, void* OldBuffer);
// FreePool; null is ignored.
void PoolFree(void* Buffer);

// Frees its buffer when it goes out of scope, unless released.
template <typename T>
class PoolPtr {
 public:
  PoolPtr() = default;
  explicit PoolPtr(T* pointer) : pointer_(pointer) {}
  PoolPtr(const PoolPtr&) = delete;
  PoolPtr& operator=(const PoolPtr&) = delete;
  PoolPtr(PoolPtr&& other) : pointer_(other.Release()) {}
  PoolPtr& operator=(PoolPtr&& other) {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~PoolPtr() { PoolFree(pointer_); }

  T* Get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  T* Release() {
    T* pointer = pointer_;
    pointer_ = nullptr;
    return pointer;
  }
  void Reset(T* pointer = nullptr) {
    PoolFree(pointer_);
    pointer_ = pointer;
  }

 private:
  T* pointer_ = nullptr;
};
