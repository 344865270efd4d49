// Interrupt flag, time-stamp counter and pause.
// SaveAndDisableInterrupts is always the three bytes 9C 58 FA (pushfq; pop rax; cli)
// and RestoreInterrupts executes FB (sti) or FA (cli): a trap-and-emulate host can
// recognise the sequence and substitute its virtual interrupt flag.
#include "hw/hw.h"

namespace {
constexpr UINT64 kInterruptFlag = 1ULL << 9;
}

bool SaveAndDisableInterrupts() {
  UINT64 flags;
  asm volatile("pushfq\n\tpopq %%rax\n\tcli" : "=a"(flags) : : "memory");
  return (flags & kInterruptFlag) != 0;
}

void RestoreInterrupts(bool WereEnabled) {
  if (WereEnabled) asm volatile("sti" : : : "memory");
  else asm volatile("cli" : : : "memory");
}

UINT64 ReadTimeStampCounter() {
  UINT32 low, high;
  asm volatile("rdtsc" : "=a"(low), "=d"(high));
  return (static_cast<UINT64>(high) << 32) | low;
}

void CpuPause() { asm volatile("pause"); }
