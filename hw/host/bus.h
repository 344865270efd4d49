// The host build's hardware: every hw/ call lands on the bus installed here. The
// simulator installs its port and memory buses; without one, a recording bus answers
// (reads give all ones, as an unclaimed bus does) and keeps a log of the accesses.
#pragma once

#include <cstdint>
#include <vector>

struct HwBus {
  virtual ~HwBus() = default;
  virtual std::uint32_t PortRead(std::uint16_t port, unsigned width) = 0;
  virtual void PortWrite(std::uint16_t port, unsigned width, std::uint32_t value) = 0;
  virtual std::uint64_t MemoryRead(std::uint64_t address, unsigned width) = 0;
  virtual void MemoryWrite(std::uint64_t address, unsigned width, std::uint64_t value) = 0;
  virtual bool InterruptsEnabled() = 0;
  virtual void SetInterruptsEnabled(bool enabled) = 0;
  virtual std::uint64_t ReadTimeStampCounter() = 0;
  virtual void Pause() {}
  // The processor's control registers (CR0, CR2, CR3, CR4, CR8) and model-specific
  // registers, as privileged code reads and writes them; nothing stands behind them here.
  virtual std::uint64_t ReadControlRegister(unsigned /*number*/) { return 0; }
  virtual void WriteControlRegister(unsigned /*number*/, std::uint64_t /*value*/) {}
  virtual std::uint64_t ReadMsr(std::uint32_t /*index*/) { return 0; }
  virtual void WriteMsr(std::uint32_t /*index*/, std::uint64_t /*value*/) {}
  // True when an access to memory nothing claims ends the run instead of reading all ones.
  virtual bool UnclaimedMemoryEndsRun() const { return false; }
};

struct HwAccess {
  enum class Kind { PortRead, PortWrite, MemoryRead, MemoryWrite, InterruptsOff, InterruptsOn };
  Kind kind;
  std::uint64_t address;
  unsigned width;
  std::uint64_t value;
};

class RecordingBus : public HwBus {
 public:
  std::uint32_t PortRead(std::uint16_t port, unsigned width) override;
  void PortWrite(std::uint16_t port, unsigned width, std::uint32_t value) override;
  std::uint64_t MemoryRead(std::uint64_t address, unsigned width) override;
  void MemoryWrite(std::uint64_t address, unsigned width, std::uint64_t value) override;
  bool InterruptsEnabled() override { return interrupts_enabled_; }
  void SetInterruptsEnabled(bool enabled) override;
  std::uint64_t ReadTimeStampCounter() override { return ++tsc_; }

  std::vector<HwAccess> log;

 private:
  bool interrupts_enabled_ = true;
  std::uint64_t tsc_ = 0;
};

// Installs a bus (null restores the built-in recording bus) and returns the previous one.
HwBus* HwSetBus(HwBus* bus);
HwBus& HwCurrentBus();
