// The general registers of a trapped instruction's context, as x86 numbers them (rax,
// rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8..r15), read and written with the width rules of
// the instruction set.
#pragma once

#include <ucontext.h>

#include <cstdint>

namespace sim::trap {

inline constexpr int kGreg[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                                  REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
inline constexpr int kRax = 0, kRcx = 1, kRdx = 2;

inline std::uint64_t& Reg(ucontext_t* uc, int x86) {
  return reinterpret_cast<std::uint64_t&>(uc->uc_mcontext.gregs[kGreg[x86]]);
}

// Writes `value` into a register as an instruction of that width does: 32-bit writes
// clear the upper half, 8- and 16-bit writes keep the other bits.
inline void WriteRegister(ucontext_t* uc, int x86, unsigned width, bool high_byte, std::uint64_t value) {
  std::uint64_t& r = Reg(uc, x86);
  switch (width) {
    case 1:
      if (high_byte) r = (r & ~0xFF00ull) | ((value & 0xFF) << 8);
      else r = (r & ~0xFFull) | (value & 0xFF);
      break;
    case 2: r = (r & ~0xFFFFull) | (value & 0xFFFF); break;
    case 4: r = value & 0xFFFFFFFFull; break;
    default: r = value; break;
  }
}

inline std::uint64_t ReadRegister(ucontext_t* uc, int x86, unsigned width, bool high_byte) {
  const std::uint64_t r = Reg(uc, x86);
  if (width == 1) return high_byte ? (r >> 8) & 0xFF : r & 0xFF;
  if (width == 8) return r;
  return r & ((1ull << (8 * width)) - 1);
}

// edx:eax, as rdmsr, rdtsc and wrmsr use them.
inline void WritePair(ucontext_t* uc, std::uint64_t value) {
  Reg(uc, kRax) = value & 0xFFFFFFFFull;
  Reg(uc, kRdx) = value >> 32;
}
inline std::uint64_t ReadPair(ucontext_t* uc) {
  return (Reg(uc, kRdx) & 0xFFFFFFFFull) << 32 | (Reg(uc, kRax) & 0xFFFFFFFFull);
}

}  // namespace sim::trap
