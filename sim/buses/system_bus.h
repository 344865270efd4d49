// The simulated machine's I/O port space and physical address space, as the host build
// of hw/ reaches them (HwSetBus). Device models claim port ranges and address ranges;
// plain memory windows hold bytes given by the machine description. An access nobody
// claims is recorded and reads all ones, as on a real bus with no decoder behind it.
//
// Every access also costs virtual time (a few hundred nanoseconds for port I/O, as on
// real chipsets), so that code polling a timer register sees time pass.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hw/host/bus.h"
#include "sim/buses/cpu_registers.h"
#include "sim/core/virtual_clock.h"

namespace sim {

// A device behind a range of I/O ports. `port` is the absolute port number; `width` is
// 1, 2 or 4. A wide access that starts inside the range goes to the device whole.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint32_t PortRead(std::uint16_t port, unsigned width) = 0;
  virtual void PortWrite(std::uint16_t port, unsigned width, std::uint32_t value) = 0;
};

// A device behind a range of physical addresses (`address` is absolute; width 1, 2, 4, 8).
class MemoryDevice {
 public:
  virtual ~MemoryDevice() = default;
  virtual std::uint64_t MemoryRead(std::uint64_t address, unsigned width) = 0;
  virtual void MemoryWrite(std::uint64_t address, unsigned width, std::uint64_t value) = 0;
};

struct BusAccess {
  enum class Kind { PortRead, PortWrite, MemoryRead, MemoryWrite };
  Kind kind;
  std::uint64_t address;
  unsigned width;
  std::uint64_t value;
  std::uint64_t time_ns;
};

// Bytes at a physical address: flash copies, tables, scratch RAM. Reads and writes are
// recorded; a read-only window (flash) records writes and ignores them.
class MemoryWindow : public MemoryDevice {
 public:
  MemoryWindow(std::string name, std::uint64_t base, std::vector<std::uint8_t> bytes, bool read_only);

  const std::string& Name() const { return name_; }
  std::uint64_t Base() const { return base_; }
  std::uint64_t Size() const { return bytes_.size(); }
  bool ReadOnly() const { return read_only_; }
  // The window's backing bytes. A PE image loader may map them at the physical address;
  // the pointer stays valid for the life of the window.
  std::uint8_t* Data() { return bytes_.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  const std::vector<BusAccess>& Accesses() const { return accesses_; }

  std::uint64_t MemoryRead(std::uint64_t address, unsigned width) override;
  void MemoryWrite(std::uint64_t address, unsigned width, std::uint64_t value) override;

 private:
  std::string name_;
  std::uint64_t base_;
  std::vector<std::uint8_t> bytes_;
  bool read_only_;
  std::vector<BusAccess> accesses_;
};

class SystemBus : public HwBus {
 public:
  explicit SystemBus(VirtualClock& clock);
  ~SystemBus() override;

  // Claims ports [first, first + count) for `device` (not owned). Throws
  // std::invalid_argument naming both owners when the range overlaps another claim.
  void ClaimPorts(std::uint16_t first, std::uint32_t count, PortDevice& device, std::string owner);
  // Claims addresses [base, base + size) for `device` (not owned); same overlap rule.
  void ClaimMemory(std::uint64_t base, std::uint64_t size, MemoryDevice& device, std::string owner);
  // Adds a plain memory window (owned by the bus) and claims its range.
  MemoryWindow& AddWindow(std::string name, std::uint64_t base, std::vector<std::uint8_t> bytes, bool read_only);
  const std::vector<std::unique_ptr<MemoryWindow>>& Windows() const { return windows_; }
  MemoryWindow* FindWindow(const std::string& name) const;

  struct MemoryClaim {
    std::uint64_t base;
    std::uint64_t size;
    MemoryDevice* device;
    std::string owner;
  };
  const std::vector<MemoryClaim>& MemoryClaims() const { return memory_claims_; }

  // Accesses that reached no device.
  const std::vector<BusAccess>& Unmapped() const { return unmapped_; }

  // HwBus
  std::uint32_t PortRead(std::uint16_t port, unsigned width) override;
  void PortWrite(std::uint16_t port, unsigned width, std::uint32_t value) override;
  std::uint64_t MemoryRead(std::uint64_t address, unsigned width) override;
  void MemoryWrite(std::uint64_t address, unsigned width, std::uint64_t value) override;
  bool InterruptsEnabled() override { return interrupts_enabled_; }
  void SetInterruptsEnabled(bool enabled) override;
  std::uint64_t ReadTimeStampCounter() override;
  void Pause() override;
  std::uint64_t ReadControlRegister(unsigned number) override { return cpu_.ReadControl(number); }
  void WriteControlRegister(unsigned number, std::uint64_t value) override { cpu_.WriteControl(number, value); }
  std::uint64_t ReadMsr(std::uint32_t index) override { return cpu_.ReadMsr(index); }
  void WriteMsr(std::uint32_t index, std::uint64_t value) override { cpu_.WriteMsr(index, value); }
  bool UnclaimedMemoryEndsRun() const override { return unclaimed_memory_ends_run_; }

  // A machine may ask that an access to memory nothing claims end the run (the access is
  // recorded, then UnclaimedMemoryAccess is thrown) instead of reading all ones.
  void SetUnclaimedMemoryEndsRun(bool ends) { unclaimed_memory_ends_run_ = ends; }
  const CpuRegisters& Cpu() const { return cpu_; }

  // How often the interrupt flag was cleared, and the longest stretch it stayed clear.
  std::uint64_t InterruptDisableCount() const { return interrupt_disables_; }
  std::uint64_t LongestInterruptsOffNs() const { return longest_off_ns_; }

  // Virtual time each kind of access costs, and the time-stamp counter's rate.
  static constexpr std::uint64_t kPortAccessNs = 500;
  static constexpr std::uint64_t kMemoryAccessNs = 50;
  static constexpr std::uint64_t kPauseNs = 40;
  static constexpr std::uint64_t kTscReadNs = 10;
  static constexpr std::uint64_t kTscHz = 2'000'000'000;

 private:
  struct PortClaim {
    std::uint16_t first;
    std::uint32_t count;
    PortDevice* device;
    std::string owner;
  };
  PortDevice* FindPort(std::uint16_t port) const;
  MemoryDevice* FindMemory(std::uint64_t address) const;

  VirtualClock& clock_;
  std::vector<PortClaim> port_claims_;
  std::vector<MemoryClaim> memory_claims_;
  std::vector<std::unique_ptr<MemoryWindow>> windows_;
  std::vector<BusAccess> unmapped_;
  CpuRegisters cpu_;
  bool unclaimed_memory_ends_run_ = false;
  bool interrupts_enabled_ = true;
  std::uint64_t interrupt_disables_ = 0;
  std::uint64_t off_since_ns_ = 0;
  std::uint64_t longest_off_ns_ = 0;
};

}  // namespace sim
