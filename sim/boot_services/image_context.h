// A started image's own stack. StartImage runs the entry point there; Exit switches back
// to StartImage on the starter's stack and never returns, so the image's frames are left
// as they are, not unwound: as on a firmware, where nothing runs after Exit in the image
// that called it. A C++ exception that ends the run inside the image (a system reset, a
// fault) leaves the image's stack at its base and is thrown again on the starter's.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>

#include <ucontext.h>

#include "uefi/base_types.h"
#include "uefi/status.h"

namespace sim {

class ImageContext {
 public:
  explicit ImageContext(std::function<EFI_STATUS()> entry);
  ~ImageContext();  // the stack is freed; whatever the image left on it is gone
  ImageContext(const ImageContext&) = delete;
  ImageContext& operator=(const ImageContext&) = delete;

  // Runs the entry on the image's stack until it returns or calls Leave: its status, or
  // the status given to Leave. What the entry threw is thrown here. Once only.
  EFI_STATUS Run();
  // Called on the image's stack: back to Run's caller with `status`.
  [[noreturn]] void Leave(EFI_STATUS status);

 private:
  static void Begin(unsigned high, unsigned low);
  void RunEntry();
  [[noreturn]] void SwitchToStarter();

  std::function<EFI_STATUS()> entry_;
  void* stack_ = nullptr;  // the mapping, guard page first
  ucontext_t starter_{};
  ucontext_t image_{};
  EFI_STATUS status_ = EFI_SUCCESS;
  std::exception_ptr thrown_;
  // The address sanitizer's view of the switches (unused in other builds).
  void* starter_fake_stack_ = nullptr;
  const void* starter_stack_bottom_ = nullptr;
  std::size_t starter_stack_size_ = 0;
};

}  // namespace sim
