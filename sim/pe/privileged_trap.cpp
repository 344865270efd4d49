#include "sim/pe/privileged_trap.h"

#include <signal.h>
#include <sys/prctl.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "hw/host/bus.h"
#include "sim/pe/image_calls.h"
#include "sim/pe/memory_access_decoder.h"
#include "sim/pe/privileged_instructions.h"
#include "sim/pe/trap_registers.h"

namespace sim {
namespace {

// A slot with end 0 is free. The name is stored inline so the handler can print it without
// touching the heap.
struct CodeRange {
  std::uintptr_t begin = 0, end = 0;
  char name[48] = {};
};
struct MemoryRange {
  std::uint64_t begin = 0, end = 0;
};

// Fixed tables: the handler reads them without locks or allocation.
// Room for every image and every range of code pages a loader allocates at once.
std::array<CodeRange, 512> g_code;
std::array<MemoryRange, 32> g_memory;
std::array<MemoryRange, 32> g_ram;
// Set once image code was registered (the handler is installed then), and while rdtsc
// faults (inside image calls).
bool g_images_seen = false;
bool g_counter_trapped = false;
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

// The whole access must lie in one range: in a window [0x1000, 0x1010), 8 bytes at 0x1008 match,
// at 0x100C they do not.
bool IsTrappedMemory(std::uint64_t address, unsigned width) {
  for (const MemoryRange& r : g_memory)
    if (r.end != 0 && address >= r.begin && address + width <= r.end) return true;
  return false;
}

using trap::ReadRegister;
using trap::WriteRegister;

bool InRam(std::uint64_t address) {
  for (const MemoryRange& r : g_ram)
    if (r.end != 0 && address >= r.begin && address < r.end) return true;
  return false;
}

// An address that nothing in the simulator owns: no simulated RAM, no image, not the
// first page (a null pointer stays a fault).
bool IsOpenBus(std::uint64_t address) {
  constexpr std::uint64_t kNullPage = 0x1000, kCanonicalEnd = 1ull << 47;
  return address >= kNullPage && address < kCanonicalEnd && !InRam(address) && CodeAt(address) == nullptr;
}

// Reads the real time-stamp counter for host code (the C library's clock), with the
// counter allowed for the one instruction.
unsigned HostTimeStampRead(ucontext_t* uc, const std::uint8_t* rip) {
  prctl(PR_SET_TSC, PR_TSC_ENABLE, 0, 0, 0);
  std::uint32_t low, high, aux = 0;
  const bool with_processor = rip[1] == 0x01;
  if (with_processor) __asm__ volatile("rdtscp" : "=a"(low), "=d"(high), "=c"(aux));
  else __asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
  prctl(PR_SET_TSC, PR_TSC_SIGSEGV, 0, 0, 0);
  trap::WritePair(uc, std::uint64_t{high} << 32 | low);
  if (with_processor) trap::Reg(uc, trap::kRcx) = aux;
  ++g_counts.host_time_stamp_reads;
  return with_processor ? 3 : 2;
}

unsigned EmulateMemory(ucontext_t* uc, const std::uint8_t* rip, std::size_t available, std::uint64_t address) {
  std::optional<MemoryAccess> access = DecodeMemoryAccess(rip, available);
  if (!access) return 0;
  HwBus& bus = HwCurrentBus();
  if (!IsTrappedMemory(address, access->width)) {
    if (!IsOpenBus(address) || bus.UnclaimedMemoryEndsRun()) return 0;
    ++g_counts.open_bus;
  }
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

// Ends the run at the innermost image call with the fault recorded (no return), or,
// with no image call open, says what happened; the caller then forwards the signal.
void RefuseFault(const char* image, std::uintptr_t offset, int signal, const siginfo_t* info, const std::uint8_t* bytes,
                 std::size_t available) {
  char kind[96];
  DescribeFault(signal, info, bytes, available, kind, sizeof kind);
  std::snprintf(g_refused, sizeof g_refused, "%s+0x%" PRIxPTR ": %s", image, offset, kind);
  LeaveImageCodeOnFault(image, offset, kind);
  static const char kPrefix[] = "fwsim: image ";
  (void)!write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
  (void)!write(STDERR_FILENO, g_refused, std::strlen(g_refused));
  (void)!write(STDERR_FILENO, "\n", 1);
}

// Code that is neither an image's nor the host's: the program counter in simulated RAM,
// or an instruction fetch from an address nothing maps, while an image call is open.
bool IsStrayCode(int signal, const siginfo_t* info, std::uintptr_t rip) {
  if (ImageCallDepth() == 0) return false;
  if (InRam(rip)) return true;
  return signal == SIGSEGV && reinterpret_cast<std::uintptr_t>(info->si_addr) == rip;
}

void OnFault(int signal, siginfo_t* info, void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  auto& rip_register = uc->uc_mcontext.gregs[REG_RIP];
  const auto rip = static_cast<std::uintptr_t>(rip_register);
  const CodeRange* code = CodeAt(rip);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(rip);
  if (code == nullptr && signal == SIGSEGV && info->si_code == SI_KERNEL && g_counter_trapped &&
      IsTimeStampRead(bytes, 3)) {
    rip_register += HostTimeStampRead(uc, bytes);
    return;
  }
  if (code != nullptr) {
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
    if (signal == SIGSEGV) {
      const bool after_pushfq_pop_rax = rip - code->begin >= 2 && bytes[-2] == 0x9C && bytes[-1] == 0x58;
      length = EmulatePrivilegedInstruction(uc, bytes, available, after_pushfq_pop_rax, g_counts);
    }
    if (signal == SIGSEGV && length == 0 && info->si_addr != nullptr)
      length = EmulateMemory(uc, bytes, available, reinterpret_cast<std::uint64_t>(info->si_addr));
    if (length != 0) {
      rip_register += length;
      return;
    }
    RefuseFault(code->name, rip - code->begin, signal, info, bytes, available);
  } else if (IsStrayCode(signal, info, rip)) {
    // The bytes at rip may not be readable: describe the fault without them.
    RefuseFault("code outside every image", rip, signal, info, bytes, 0);
  }
  Forward(signal, info, context);
}

// The handler must run also when image code overflowed its stack.
void EnsureSignalStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  static std::uint8_t memory[256 * 1024];
  stack_t stack{};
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
  g_images_seen = true;
  if (ImageCallDepth() > 0) TrapTimeStampReads(true);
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
    // Stores the exact window, not its pages, so an access elsewhere in a reserved page does not
    // match it.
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

bool RegisterSimulatedRam(std::uint64_t base, std::uint64_t size) {
  // Code may jump into this memory: its faults are ours from now on.
  InstallPrivilegedTrap();
  for (MemoryRange& r : g_ram) {
    if (r.end != 0) continue;
    r.begin = base;
    r.end = base + size;
    return true;
  }
  return false;
}

void UnregisterSimulatedRam(std::uint64_t base) {
  for (MemoryRange& r : g_ram)
    if (r.end != 0 && r.begin == base) r = MemoryRange{};
}

void TrapTimeStampReads(bool on) {
  if (!g_images_seen || on == g_counter_trapped) return;
  if (prctl(PR_SET_TSC, on ? PR_TSC_SIGSEGV : PR_TSC_ENABLE, 0, 0, 0) == 0) g_counter_trapped = on;
}

TrapCounts PrivilegedTrapCounts() { return g_counts; }
std::string LastRefusedTrap() { return g_refused; }

}  // namespace sim
