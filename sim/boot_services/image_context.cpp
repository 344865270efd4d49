#include "sim/boot_services/image_context.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define SIM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef SIM_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace sim {
namespace {

// As much as a host thread's main stack: the host-linked images and the simulator's own
// services they call (the forms browser among them) run on it. Reserved, not committed.
constexpr std::size_t kStackBytes = 16u << 20;
// Below the stack: an overflow faults there instead of writing past the mapping.
constexpr std::size_t kGuardBytes = 4096;

// The address sanitizer keeps its own record of the stack in use; every switch tells it.
void StartSwitch(void** fake_stack_save, const void* bottom, std::size_t size) {
#ifdef SIM_ADDRESS_SANITIZER
  __sanitizer_start_switch_fiber(fake_stack_save, bottom, size);
#else
  (void)fake_stack_save, (void)bottom, (void)size;
#endif
}

void FinishSwitch(void* fake_stack_save, const void** bottom_old, std::size_t* size_old) {
#ifdef SIM_ADDRESS_SANITIZER
  __sanitizer_finish_switch_fiber(fake_stack_save, bottom_old, size_old);
#else
  (void)fake_stack_save, (void)bottom_old, (void)size_old;
#endif
}

// The frames left on an abandoned stack keep their poisoned red zones; the mapping goes
// back clean.
void ForgetStack(void* base, std::size_t size) {
#ifdef SIM_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(base, size);
#else
  (void)base, (void)size;
#endif
}

void* StackBase(void* mapping) { return static_cast<std::uint8_t*>(mapping) + kGuardBytes; }

// Saves the running context in `from` and resumes `to`; returns when `from` is resumed.
// getcontext and setcontext rather than swapcontext: the address sanitizer warns on the
// first swapcontext whether or not the switch is announced to it.
[[gnu::noinline]] void SwitchContext(ucontext_t& from, const ucontext_t& to) {
  volatile bool resumed = false;
  getcontext(&from);
  if (resumed) return;
  resumed = true;
  setcontext(&to);
}

}  // namespace

ImageContext::ImageContext(std::function<EFI_STATUS()> entry) : entry_(std::move(entry)) {
  void* mapping = mmap(nullptr, kGuardBytes + kStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  stack_ = mapping;
  mprotect(stack_, kGuardBytes, PROT_NONE);
  getcontext(&image_);
  image_.uc_stack.ss_sp = StackBase(stack_);
  image_.uc_stack.ss_size = kStackBytes;
  image_.uc_link = nullptr;  // Begin never returns: it switches back itself
  const auto self = reinterpret_cast<std::uintptr_t>(this);
  makecontext(&image_, reinterpret_cast<void (*)()>(&ImageContext::Begin), 2, static_cast<unsigned>(self >> 32),
              static_cast<unsigned>(self));
}

ImageContext::~ImageContext() {
  ForgetStack(StackBase(stack_), kStackBytes);
  munmap(stack_, kGuardBytes + kStackBytes);
}

EFI_STATUS ImageContext::Run() {
  StartSwitch(&starter_fake_stack_, StackBase(stack_), kStackBytes);
  SwitchContext(starter_, image_);
  FinishSwitch(starter_fake_stack_, nullptr, nullptr);
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  return status_;
}

void ImageContext::Leave(EFI_STATUS status) {
  status_ = status;
  SwitchToStarter();
}

void ImageContext::Begin(unsigned high, unsigned low) {
  auto* self = reinterpret_cast<ImageContext*>(static_cast<std::uintptr_t>(high) << 32 | low);
  FinishSwitch(nullptr, &self->starter_stack_bottom_, &self->starter_stack_size_);
  self->RunEntry();
  self->SwitchToStarter();
}

// The exception is kept outside its handler: no handler is left open on a stack that is
// never returned to.
void ImageContext::RunEntry() {
  try {
    status_ = entry_();
  } catch (...) {
    thrown_ = std::current_exception();
  }
}

void ImageContext::SwitchToStarter() {
  // No fake stack to keep: this stack is never switched back to.
  StartSwitch(nullptr, starter_stack_bottom_, starter_stack_size_);
  setcontext(&starter_);
  std::abort();  // nothing switches back to a stack that was left
}

}  // namespace sim
