// Runs the privileged instructions of PE images against the simulator. The images
// execute in user mode, where port I/O (in/out), cli and sti fault with a general
// protection exception, delivered as SIGSEGV; the handler decodes the instruction,
// performs it on the bus installed with HwSetBus (ports, the virtual interrupt flag)
// and resumes after it. The sequence pushfq; pop rax; cli that reads and clears the
// interrupt flag gets the virtual flag in rax. Loads and stores to trapped physical
// windows (mapped inaccessible at their physical addresses) go to the bus's memory
// side the same way.
//
// A fault in registered image code that is none of these (an access nothing emulates,
// an invalid instruction, a divide error, on SIGSEGV, SIGBUS, SIGILL or SIGFPE) ends the
// run through the innermost image call (see image_calls.h), recorded as that image's
// fault. Faults outside image code, or with no image call to return to, go to the
// handler that was installed before (AddressSanitizer's, or the default).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

// Installs the SIGSEGV handler once per process. Under AddressSanitizer the process
// must allow user handlers (ASAN_OPTIONS=allow_user_segv_handler=1, the default of
// current runtimes); the sanitizer's handler still gets every fault that is not ours.
void InstallPrivilegedTrap();

// Image code whose faults are emulated. False when the table of ranges is full.
bool RegisterTrappedCode(void* base, std::size_t size, const std::string& name);
void UnregisterTrappedCode(void* base);
// The image holding a host address, or empty.
std::string TrappedCodeName(const void* address);

// Physical address ranges whose accesses from image code reach the bus. The range must
// already fault (see ReserveTrappedWindow). False when the table of ranges is full.
bool RegisterTrappedMemory(std::uint64_t base, std::uint64_t size);
void UnregisterTrappedMemory(std::uint64_t base);

struct TrapCounts {
  std::uint64_t port_reads = 0;
  std::uint64_t port_writes = 0;
  std::uint64_t interrupt_flag = 0;  // cli, sti and the read-and-clear sequence
  std::uint64_t memory_reads = 0;
  std::uint64_t memory_writes = 0;
};
TrapCounts PrivilegedTrapCounts();

// The last fault the handler refused (an instruction it cannot emulate inside image
// code), for the error message of whoever catches the crash; empty when none.
std::string LastRefusedTrap();

}  // namespace sim
