#include "sim/pe/privileged_trap.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "hw/host/bus.h"
#include "sim/pe/image_calls.h"
#include "sim/pe/memory_access_decoder.h"

namespace sim {
namespace {

struct CodeRange {
  std::uintptr_t begin = 0, end = 0;
  char name[48] = {};
};
struct MemoryRange {
  std::uint64_t begin = 0, end = 0;
};

// Fixed tables: the handler reads them without locks or allocation.
std::array<CodeRange, 32> g_code;
std::array<MemoryRange, 32> g_memory;
TrapCounts g_counts;
char g_refused[160];
// The signals a fault in image code raises, with the handlers installed before ours.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction g_previous[std::size(kFaultSignals)];
bool g_installed = false;

const CodeRange* CodeAt(std::uintptr_t address) {
  for (const CodeRange& r : g_code)
    if (r.end != 0 && address >= r.begin && address < r.end) return &r;
  return nullptr;
}

bool IsTrappedMemory(std::uint64_t address, unsigned width) {
  for (const MemoryRange& r : g_memory)
    if (r.end != 0 && address >= r.begin && address + width <= r.end) return true;
  return false;
}

// x86 register numbers (rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8..r15) to gregs.
constexpr int kGreg[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                           REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};

greg_t& Reg(ucontext_t* uc, int x86) { return uc->uc_mcontext.gregs[kGreg[x86]]; }

// Writes `value` into a register as an instruction of that width does: 32-bit writes
// clear the upper half, 8- and 16-bit writes keep the other bits.
void WriteRegister(ucontext_t* uc, int x86, unsigned width, bool high_byte, std::uint64_t value) {
  auto& r = reinterpret_cast<std::uint64_t&>(Reg(uc, x86));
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

std::uint64_t ReadRegister(ucontext_t* uc, int x86, unsigned width, bool high_byte) {
  const auto r = static_cast<std::uint64_t>(Reg(uc, x86));
  if (width == 1) return high_byte ? (r >> 8) & 0xFF : r & 0xFF;
  if (width == 8) return r;
  return r & ((1ull << (8 * width)) - 1);
}

constexpr std::uint64_t kInterruptFlag = 1ull << 9;

// in/out with the port in DX, cli, sti. Returns the instruction length, 0 if not one.
unsigned EmulatePrivileged(ucontext_t* uc, const std::uint8_t* rip, std::size_t available) {
  HwBus& bus = HwCurrentBus();
  const bool operand16 = available >= 2 && rip[0] == 0x66;
  const std::uint8_t op = operand16 ? rip[1] : rip[0];
  const unsigned prefix = operand16 ? 1 : 0;
  const auto port = static_cast<std::uint16_t>(Reg(uc, 2 /*rdx*/));
  switch (op) {
    case 0xEC:
    case 0xED: {
      if (op == 0xEC && operand16) return 0;
      const unsigned width = op == 0xEC ? 1 : operand16 ? 2 : 4;
      WriteRegister(uc, 0, width, false, bus.PortRead(port, width));
      ++g_counts.port_reads;
      return prefix + 1;
    }
    case 0xEE:
    case 0xEF: {
      if (op == 0xEE && operand16) return 0;
      const unsigned width = op == 0xEE ? 1 : operand16 ? 2 : 4;
      bus.PortWrite(port, width, static_cast<std::uint32_t>(ReadRegister(uc, 0, width, false)));
      ++g_counts.port_writes;
      return prefix + 1;
    }
    case 0xFA:
    case 0xFB:
      if (operand16) return 0;
      // pushfq; pop rax; cli: rax holds the host's flags; give it the virtual IF.
      if (op == 0xFA && CodeAt(reinterpret_cast<std::uintptr_t>(rip) - 2) != nullptr && rip[-2] == 0x9C &&
          rip[-1] == 0x58) {
        auto& rax = reinterpret_cast<std::uint64_t&>(Reg(uc, 0));
        rax = bus.InterruptsEnabled() ? (rax | kInterruptFlag) : (rax & ~kInterruptFlag);
      }
      bus.SetInterruptsEnabled(op == 0xFB);
      ++g_counts.interrupt_flag;
      return 1;
    default:
      return 0;
  }
}

unsigned EmulateMemory(ucontext_t* uc, const std::uint8_t* rip, std::size_t available, std::uint64_t address) {
  std::optional<MemoryAccess> access = DecodeMemoryAccess(rip, available);
  if (!access || !IsTrappedMemory(address, access->width)) return 0;
  HwBus& bus = HwCurrentBus();
  if (access->kind == MemoryAccess::Kind::Store) {
    const std::uint64_t value =
        access->reg < 0 ? access->immediate : ReadRegister(uc, access->reg, access->width, access->high_byte);
    bus.MemoryWrite(address, access->width, value);
    ++g_counts.memory_writes;
  } else {
    std::uint64_t value = bus.MemoryRead(address, access->width);
    if (access->extend == MemoryAccess::Extend::Sign) {
      const unsigned shift = 64 - 8 * access->width;
      value = static_cast<std::uint64_t>(static_cast<std::int64_t>(value << shift) >> shift);
    }
    WriteRegister(uc, access->reg, access->reg_width, access->high_byte, value);
    ++g_counts.memory_reads;
  }
  return access->length;
}

void Forward(int signal, siginfo_t* info, void* context) {
  struct sigaction previous {};
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i)
    if (kFaultSignals[i] == signal) previous = g_previous[i];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) return previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    return previous.sa_handler(signal);
  }
  // Default action: restore it and let the faulting instruction fault again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
}

// What went wrong, in words, for the run report.
void DescribeFault(int signal, const siginfo_t* info, const std::uint8_t* rip, std::size_t available, char* out,
                   std::size_t size) {
  char bytes[40] = "";
  for (std::size_t i = 0, at = 0; i < std::min<std::size_t>(available, 6); ++i)
    at += static_cast<std::size_t>(std::snprintf(bytes + at, sizeof bytes - at, i ? " %02x" : "%02x", rip[i]));
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  switch (signal) {
    case SIGILL: std::snprintf(out, size, "invalid instruction (%s)", bytes); break;
    case SIGFPE: std::snprintf(out, size, "divide error (%s)", bytes); break;
    case SIGBUS: std::snprintf(out, size, "bus error at 0x%" PRIxPTR " (%s)", address, bytes); break;
    default:
      if (info->si_code == SI_KERNEL) std::snprintf(out, size, "instruction not emulated (%s)", bytes);
      else std::snprintf(out, size, "memory access at 0x%" PRIxPTR " not emulated (%s)", address, bytes);
  }
}

void OnFault(int signal, siginfo_t* info, void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  auto& rip_register = uc->uc_mcontext.gregs[REG_RIP];
  const auto rip = static_cast<std::uintptr_t>(rip_register);
  const CodeRange* code = CodeAt(rip);
  if (code != nullptr) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(rip);
    const std::size_t available = code->end - rip;
    if (LoaderTakeoverArmed()) {
      // A loader that exited boot services owns the machine: its first privileged step
      // ends the run as its takeover.
      char step[96];
      char described[80];
      DescribeFault(signal, info, bytes, available, described, sizeof described);
      if (signal == SIGSEGV && info->si_code == SI_KERNEL)
        std::snprintf(described, sizeof described, "privileged instruction (%02x %02x)", bytes[0],
                      available > 1 ? bytes[1] : 0);
      std::snprintf(step, sizeof step, "%s at +0x%" PRIxPTR, described, rip - code->begin);
      LeaveImageCodeOnTakeover(code->name, step);
    }
    unsigned length = 0;
    if (signal == SIGSEGV) length = EmulatePrivileged(uc, bytes, available);
    if (signal == SIGSEGV && length == 0 && info->si_addr != nullptr)
      length = EmulateMemory(uc, bytes, available, reinterpret_cast<std::uint64_t>(info->si_addr));
    if (length != 0) {
      rip_register += length;
      return;
    }
    char kind[96];
    DescribeFault(signal, info, bytes, available, kind, sizeof kind);
    std::snprintf(g_refused, sizeof g_refused, "%s+0x%" PRIxPTR ": %s", code->name, rip - code->begin, kind);
    // With an image call to return to, the fault ends the run there (no return).
    LeaveImageCodeOnFault(code->name, rip - code->begin, kind);
    static const char kPrefix[] = "fwsim: image ";
    (void)!write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
    (void)!write(STDERR_FILENO, g_refused, std::strlen(g_refused));
    (void)!write(STDERR_FILENO, "\n", 1);
  }
  Forward(signal, info, context);
}

// The handler must run also when image code overflowed its stack.
void EnsureSignalStack() {
  stack_t current {};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  static std::uint8_t memory[256 * 1024];
  stack_t stack {};
  stack.ss_sp = memory;
  stack.ss_size = sizeof memory;
  sigaltstack(&stack, nullptr);
}

}  // namespace

void InstallPrivilegedTrap() {
  if (g_installed) return;
  EnsureSignalStack();
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  g_installed = true;
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i)
    if (sigaction(kFaultSignals[i], &action, &g_previous[i]) != 0) g_installed = false;
}

bool RegisterTrappedCode(void* base, std::size_t size, const std::string& name) {
  InstallPrivilegedTrap();
  for (CodeRange& r : g_code) {
    if (r.end != 0) continue;
    r.begin = reinterpret_cast<std::uintptr_t>(base);
    std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
    r.end = r.begin + size;
    return true;
  }
  return false;
}

void UnregisterTrappedCode(void* base) {
  for (CodeRange& r : g_code)
    if (r.end != 0 && r.begin == reinterpret_cast<std::uintptr_t>(base)) r = CodeRange{};
}

std::string TrappedCodeName(const void* address) {
  const CodeRange* r = CodeAt(reinterpret_cast<std::uintptr_t>(address));
  return r ? std::string(r->name) : std::string();
}

bool RegisterTrappedMemory(std::uint64_t base, std::uint64_t size) {
  InstallPrivilegedTrap();
  for (MemoryRange& r : g_memory) {
    if (r.end != 0) continue;
    r.begin = base;
    r.end = base + size;
    return true;
  }
  return false;
}

void UnregisterTrappedMemory(std::uint64_t base) {
  for (MemoryRange& r : g_memory)
    if (r.end != 0 && r.begin == base) r = MemoryRange{};
}

TrapCounts PrivilegedTrapCounts() { return g_counts; }
std::string LastRefusedTrap() { return g_refused; }

}  // namespace sim
