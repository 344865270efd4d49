// Runs the privileged instructions of PE images against the simulator. The images
// execute in user mode, where port I/O (in/out), cli, sti, control-register moves and
// rdmsr/wrmsr fault with a general protection exception, delivered as SIGSEGV; the
// handler performs the instruction on the bus installed with HwSetBus (see
// privileged_instructions.h) and resumes after it. Once image code is registered the
// process also asks that rdtsc fault (PR_SET_TSC), so image code reads the virtual
// clock's counter; the host's own reads (the C library's clock) get the real counter.
// The counter faults only while an image call is open (see image_calls.h), so programs
// the host starts between runs (a test's fwsim, a shell) inherit a readable counter.
// Loads and stores to trapped physical windows (mapped inaccessible at their physical
// addresses) go to the bus's memory side the same way, and so do accesses to addresses
// nothing in the simulator owns (no window, no simulated RAM, no image): they reach the
// bus, which records them and reads all ones, as a board's open bus does.
//
// A fault in registered image code that is none of these (an access nothing emulates,
// an invalid instruction, a divide error, on SIGSEGV, SIGBUS, SIGILL or SIGFPE) ends the
// run through the innermost image call (see image_calls.h), recorded as that image's
// fault; so does code run from anywhere that is not host code while an image call is
// open (a jump into data pages or to an address nothing maps). Other faults outside
// image code go to the handler that was installed before (AddressSanitizer's, or the
// default).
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

// Memory the simulator owns as the machine's RAM (conventional memory reserved at its
// physical addresses): a faulting access there is a fault (a free page), not open bus.
bool RegisterSimulatedRam(std::uint64_t base, std::uint64_t size);
void UnregisterSimulatedRam(std::uint64_t base);

// Physical address ranges whose accesses from image code reach the bus. The range must
// already fault (see ReserveTrappedWindow). False when the table of ranges is full.
bool RegisterTrappedMemory(std::uint64_t base, std::uint64_t size);
void UnregisterTrappedMemory(std::uint64_t base);

// Makes rdtsc fault (on) or read the counter again (off); nothing until image code was
// registered. The image calls switch it as the first opens and the last closes.
void TrapTimeStampReads(bool on);

struct TrapCounts {
  std::uint64_t port_reads = 0;
  std::uint64_t port_writes = 0;
  std::uint64_t interrupt_flag = 0;  // cli, sti and the read-and-clear sequence
  std::uint64_t memory_reads = 0;
  std::uint64_t memory_writes = 0;
  std::uint64_t control_registers = 0;      // mov to or from CRn
  std::uint64_t msrs = 0;                   // rdmsr, wrmsr
  std::uint64_t time_stamp_reads = 0;       // rdtsc, rdtscp in image code
  std::uint64_t host_time_stamp_reads = 0;  // by host code, given the real counter
  std::uint64_t open_bus = 0;               // accesses to memory nothing owns
};
TrapCounts PrivilegedTrapCounts();

// The last fault the handler refused (an instruction it cannot emulate inside image
// code), for the error message of whoever catches the crash; empty when none.
std::string LastRefusedTrap();

}  // namespace sim
