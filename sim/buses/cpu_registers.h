// The simulated processor's control registers and model-specific registers, as the
// privileged-instruction trap reads and writes them for image code. They start as a
// board's firmware leaves them in long mode (paging, protected mode, write protect,
// PAE, SSE enabled; EFER with long mode active and no-execute enabled), and keep what
// code writes. Nothing in the simulator acts on them: the host's own processor state
// is what runs.
#pragma once

#include <cstdint>
#include <map>

namespace sim {

class CpuRegisters {
 public:
  static constexpr std::uint64_t kCr0 = 0x80010033;  // PG | WP | NE | ET | MP | PE
  static constexpr std::uint64_t kCr4 = 0x668;       // OSXMMEXCPT | OSFXSR | MCE | PAE | DE
  static constexpr std::uint32_t kEfer = 0xC0000080;
  static constexpr std::uint32_t kApicBase = 0x1B;

  // CR0, CR2, CR3, CR4 and CR8 exist; other numbers are not registers (false).
  static bool IsControlRegister(unsigned number) { return number == 0 || (number >= 2 && number <= 4) || number == 8; }

  std::uint64_t ReadControl(unsigned number) const { return number < kCount ? control_[number] : 0; }
  void WriteControl(unsigned number, std::uint64_t value) {
    if (number < kCount) control_[number] = value;
  }
  // An MSR never written reads its reset value (EFER, APIC base) or 0.
  std::uint64_t ReadMsr(std::uint32_t index) const {
    auto found = msrs_.find(index);
    return found == msrs_.end() ? 0 : found->second;
  }
  void WriteMsr(std::uint32_t index, std::uint64_t value) { msrs_[index] = value; }

 private:
  static constexpr unsigned kCount = 9;
  std::uint64_t control_[kCount] = {kCr0, 0, 0, 0, kCr4, 0, 0, 0, 0};
  std::map<std::uint32_t, std::uint64_t> msrs_ = {
      {kEfer, 0xD01},           // SCE | LME | LMA | NXE
      {kApicBase, 0xFEE00900},  // the local APIC at its reset address, enabled, bootstrap processor
  };
};

}  // namespace sim
