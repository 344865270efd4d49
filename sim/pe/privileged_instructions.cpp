#include "sim/pe/privileged_instructions.h"

#include "hw/host/bus.h"
#include "sim/buses/cpu_registers.h"
#include "sim/pe/privileged_trap.h"
#include "sim/pe/trap_registers.h"

namespace sim {
namespace {

using trap::kRax;
using trap::kRcx;
using trap::kRdx;

constexpr std::uint64_t kInterruptFlag = 1ull << 9;

// The prefixes these instructions take: an operand-size override and a REX prefix.
struct Prefixes {
  bool operand16 = false;
  std::uint8_t rex = 0;
  unsigned length = 0;
};

Prefixes ReadPrefixes(const std::uint8_t* code, std::size_t available) {
  Prefixes p;
  if (p.length < available && code[p.length] == 0x66) {
    p.operand16 = true;
    ++p.length;
  }
  if (p.length < available && (code[p.length] & 0xF0) == 0x40) p.rex = code[p.length++];
  return p;
}

// in/out: `op` E4-E7 take an immediate port, EC-EF the port in DX. The low bit picks a
// byte (0) or a word/doubleword (1, a word with the operand-size prefix).
unsigned PortInstruction(ucontext_t* uc, const std::uint8_t* code, std::size_t available, const Prefixes& p,
                         TrapCounts& counts) {
  const std::uint8_t op = code[p.length];
  const bool immediate = op <= 0xE7;
  if (immediate && p.length + 1 >= available) return 0;
  const bool wide = (op & 1) != 0;
  if (!wide && p.operand16) return 0;
  const unsigned width = !wide ? 1 : p.operand16 ? 2 : 4;
  const auto port = immediate ? std::uint16_t{code[p.length + 1]} : static_cast<std::uint16_t>(trap::Reg(uc, kRdx));
  HwBus& bus = HwCurrentBus();
  if ((op & 2) == 0) {
    trap::WriteRegister(uc, kRax, width, false, bus.PortRead(port, width));
    ++counts.port_reads;
  } else {
    bus.PortWrite(port, width, static_cast<std::uint32_t>(trap::ReadRegister(uc, kRax, width, false)));
    ++counts.port_writes;
  }
  return p.length + (immediate ? 2 : 1);
}

unsigned InterruptFlagInstruction(ucontext_t* uc, std::uint8_t op, bool after_pushfq_pop_rax, TrapCounts& counts) {
  HwBus& bus = HwCurrentBus();
  // pushfq; pop rax; cli: rax holds the host's flags; give it the virtual IF.
  if (op == 0xFA && after_pushfq_pop_rax) {
    std::uint64_t& rax = trap::Reg(uc, kRax);
    rax = bus.InterruptsEnabled() ? (rax | kInterruptFlag) : (rax & ~kInterruptFlag);
  }
  bus.SetInterruptsEnabled(op == 0xFB);
  ++counts.interrupt_flag;
  return 1;
}

// mov r64, CRn (0F 20 /r) and mov CRn, r64 (0F 22 /r): ModRM reg names the control
// register (REX.R adds 8), rm the general register (REX.B adds 8).
unsigned ControlRegisterMove(ucontext_t* uc, const std::uint8_t* code, std::size_t available, const Prefixes& p,
                             TrapCounts& counts) {
  const unsigned at = p.length + 2;
  if (at >= available) return 0;
  const std::uint8_t modrm = code[at];
  const unsigned control = ((modrm >> 3) & 7) | ((p.rex & 4) ? 8 : 0);
  const int general = (modrm & 7) | ((p.rex & 1) ? 8 : 0);
  if (!CpuRegisters::IsControlRegister(control)) return 0;
  HwBus& bus = HwCurrentBus();
  if (code[p.length + 1] == 0x20) trap::Reg(uc, general) = bus.ReadControlRegister(control);
  else bus.WriteControlRegister(control, trap::Reg(uc, general));
  ++counts.control_registers;
  return at + 1;
}

unsigned TwoByteInstruction(ucontext_t* uc, const std::uint8_t* code, std::size_t available, const Prefixes& p,
                            TrapCounts& counts) {
  if (p.length + 1 >= available) return 0;
  HwBus& bus = HwCurrentBus();
  const unsigned length = p.length + 2;
  switch (code[p.length + 1]) {
    case 0x20:
    case 0x22: return ControlRegisterMove(uc, code, available, p, counts);
    case 0x30:
      bus.WriteMsr(static_cast<std::uint32_t>(trap::Reg(uc, kRcx)), trap::ReadPair(uc));
      ++counts.msrs;
      return length;
    case 0x32:
      trap::WritePair(uc, bus.ReadMsr(static_cast<std::uint32_t>(trap::Reg(uc, kRcx))));
      ++counts.msrs;
      return length;
    case 0x31:
      trap::WritePair(uc, bus.ReadTimeStampCounter());
      ++counts.time_stamp_reads;
      return length;
    case 0x01:
      // rdtscp: the counter, and the processor number (0) in ecx.
      if (length >= available || code[length] != 0xF9) return 0;
      trap::WritePair(uc, bus.ReadTimeStampCounter());
      trap::Reg(uc, kRcx) = 0;
      ++counts.time_stamp_reads;
      return length + 1;
    case 0x09: return length;  // wbinvd: no caches to write back
    default: return 0;
  }
}

}  // namespace

bool IsTimeStampRead(const std::uint8_t* code, std::size_t available) {
  if (available < 2 || code[0] != 0x0F) return false;
  return code[1] == 0x31 || (available >= 3 && code[1] == 0x01 && code[2] == 0xF9);
}

unsigned EmulatePrivilegedInstruction(ucontext_t* uc, const std::uint8_t* code, std::size_t available,
                                      bool after_pushfq_pop_rax, TrapCounts& counts) {
  const Prefixes p = ReadPrefixes(code, available);
  if (p.length >= available) return 0;
  const std::uint8_t op = code[p.length];
  if ((op >= 0xE4 && op <= 0xE7) || (op >= 0xEC && op <= 0xEF)) {
    if (p.rex != 0) return 0;
    return PortInstruction(uc, code, available, p, counts);
  }
  if (op == 0x0F) return TwoByteInstruction(uc, code, available, p, counts);
  if ((op == 0xFA || op == 0xFB) && p.length == 0)
    return InterruptFlagInstruction(uc, op, after_pushfq_pop_rax, counts);
  return 0;
}

}  // namespace sim
