// An opened EFI_FILE_PROTOCOL handle, closed when its owner goes out of scope unless
// released.
#pragma once

#include <utility>

#include "uefi/protocols/simple_file_system.h"

class ScopedFile {
 public:
  ScopedFile() = default;
  explicit ScopedFile(EFI_FILE_PROTOCOL* File) : file_(File) {}
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ScopedFile(ScopedFile&& Other) : file_(Other.Release()) {}
  ScopedFile& operator=(ScopedFile&& Other) {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }
  ~ScopedFile() { Reset(); }

  EFI_FILE_PROTOCOL* Get() const { return file_; }
  EFI_FILE_PROTOCOL* operator->() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }
  // Closes the file held, if any, and holds File instead.
  void Reset(EFI_FILE_PROTOCOL* File = nullptr) {
    if (file_ != nullptr) file_->Close(file_);
    file_ = File;
  }
  EFI_FILE_PROTOCOL* Release() { return std::exchange(file_, nullptr); }

 private:
  EFI_FILE_PROTOCOL* file_ = nullptr;
};
