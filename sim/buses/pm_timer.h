// The ACPI power-management timer at port 0x1808: a free-running 24-bit counter at
// 3.579545 MHz, derived from the virtual clock (so Stall and timers move it). A 32-bit
// read returns the counter in bits 0..23 and zeros above; narrower reads see its bytes.
// Writes are ignored, as the register is read-only.
#pragma once

#include <cstdint>

#include "sim/buses/system_bus.h"

namespace sim {

class PmTimer : public PortDevice {
 public:
  static constexpr std::uint16_t kPort = 0x1808;
  static constexpr std::uint64_t kHz = 3'579'545;
  static constexpr std::uint32_t kMask = 0xFFFFFF;

  explicit PmTimer(const VirtualClock& clock) : clock_(clock) {}
  void Attach(SystemBus& bus) { bus.ClaimPorts(kPort, 4, *this, "ACPI PM timer"); }

  // The counter value at the current virtual time.
  std::uint32_t Value() const;
  std::uint64_t Reads() const { return reads_; }

  std::uint32_t PortRead(std::uint16_t port, unsigned width) override;
  void PortWrite(std::uint16_t port, unsigned width, std::uint32_t value) override {}

 private:
  const VirtualClock& clock_;
  std::uint64_t reads_ = 0;
};

}  // namespace sim
