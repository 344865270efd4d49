// The privileged instructions of image code that the trap performs on the simulated
// machine instead of the host: port I/O (in/out with the port in DX or as an immediate),
// cli and sti, control-register moves (mov to and from CR0, CR2, CR3, CR4, CR8), rdmsr
// and wrmsr, wbinvd, and the time-stamp counter (rdtsc, rdtscp) read from the virtual
// clock. Each goes to the bus installed with HwSetBus.
#pragma once

#include <ucontext.h>

#include <cstddef>
#include <cstdint>

namespace sim {

struct TrapCounts;

// Performs the instruction at `code` (`available` readable bytes) on the bus, updating
// the registers of `uc`. `after_pushfq_pop_rax` says the instruction follows pushfq;
// pop rax (then cli gives rax the virtual interrupt flag). Returns the instruction's
// length, 0 when it is none of the above (the fault then takes its course).
unsigned EmulatePrivilegedInstruction(ucontext_t* uc, const std::uint8_t* code, std::size_t available,
                                      bool after_pushfq_pop_rax, TrapCounts& counts);

// True when the bytes are rdtsc or rdtscp (the time-stamp counter reads that fault in
// any code once the process asked for it).
bool IsTimeStampRead(const std::uint8_t* code, std::size_t available);

}  // namespace sim
