// Leaving image code early: a system reset requested inside an image, or a fault in
// its code (an access nothing emulates, an invalid instruction), ends the run without
// unwinding through the image's frames, which carry no unwind information a C++
// exception could use (a PE image's code, foreign to the host's unwinder).
//
// Host code calls image code (an entry point, a notify function, a driver binding
// member) through CallIntoImage, which marks the spot. Reset or fault inside jumps back
// to the innermost mark, which throws the reason (a RunEnded) in host code. The
// exception unwinds host frames as usual up to the next service that image code called
// (ServeImage), which jumps on to the mark below, and so on, until the platform's image
// runner catches it and ends the run with a report.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <exception>
#include <string>

namespace sim {

// Base of the exceptions that end a run from inside image code.
struct RunEnded {};

// A fault in image code that the trap does not emulate.
struct ImageFault : RunEnded {
  std::string image;     // the image whose code faulted
  std::uint64_t offset;  // of the faulting instruction, from the image's base
  std::string kind;      // "invalid instruction", "memory access at 0x10 not emulated", ...
};

// An operating-system loader took the machine over: after its own successful
// ExitBootServices it took a privileged step (an instruction the trap would emulate)
// or called a boot service. The run ends there; this is the end of a boot, not a fault.
struct LoaderTakeover : RunEnded {
  std::string image;  // the image whose code took the step
  std::string step;   // "boot service AllocatePool", "instruction at +0x1234 (0f 20 c0)"
};

// Set once a started image's ExitBootServices succeeded (the boot services arm it and
// disarm it when a platform is built or torn down): its next privileged step or boot
// service call then ends the run as its takeover.
void ArmLoaderTakeover(bool armed);
bool LoaderTakeoverArmed();

namespace image_calls {

struct Mark {
  std::jmp_buf jump;
  std::size_t depth;
};
void Push(Mark* mark);
void Pop(Mark* mark);
[[noreturn]] void Resume(Mark* mark);  // after the jump: throws the reason in host code

}  // namespace image_calls

// Calls `call` (which runs image code) with a mark to come back to.
template <typename F>
decltype(auto) CallIntoImage(F&& call) {
  image_calls::Mark mark;
  image_calls::Push(&mark);
  if (setjmp(mark.jump) != 0) image_calls::Resume(&mark);
  struct PopOnExit {
    image_calls::Mark* mark;
    ~PopOnExit() { image_calls::Pop(mark); }
  } pop{&mark};
  return call();
}

// Marks currently set (StartImage saves it, as Exit jumps past its own marks).
std::size_t ImageCallDepth();
void TrimImageCalls(std::size_t depth);

// True for an address inside a loaded PE image's code.
bool IsImageCode(const void* address);

// Leaves image code for the innermost mark, where `reason` is thrown. With no mark set
// the simulator cannot go on: it says so and aborts.
[[noreturn]] void LeaveImageCode(std::exception_ptr reason);

// Called by the fault handler inside image code: true when a mark can take the fault
// (then it does not return), false when the fault must take its usual course.
bool LeaveImageCodeOnFault(const char* image, std::uint64_t offset, const char* kind);

// Called by the fault handler inside image code once the takeover is armed: leaves for
// the innermost mark, where a LoaderTakeover is thrown; false when no mark is set.
bool LeaveImageCodeOnTakeover(const char* image, const char* step);

// The body of a service that image code can call: a RunEnded from it goes on by a jump
// when `caller` is image code; host callers get the exception as thrown.
template <typename F>
decltype(auto) ServeImage(const void* caller, F&& body) {
  std::exception_ptr ended;
  try {
    return body();
  } catch (const RunEnded&) {
    if (!IsImageCode(caller)) throw;
    ended = std::current_exception();
  }
  LeaveImageCode(std::move(ended));
}

}  // namespace sim
