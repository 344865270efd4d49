// The RTC/CMOS RAM: bank 0 behind ports 0x70 (index) / 0x71 (data) and bank 1 behind
// 0x72 / 0x73, 256 bytes each. Bit 7 of port 0x70 is the NMI mask, not part of the index,
// so bank 0 reaches indexes 0..0x7F through it; port 0x72 takes a full 8-bit index.
// Port 0x70 reads back what was last written (NMI bit included), as chipsets with
// readable index registers do.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/buses/system_bus.h"

namespace sim {

struct CmosWrite {
  int bank;
  std::uint8_t index;
  std::uint8_t value;
};

class Cmos : public PortDevice {
 public:
  static constexpr std::uint16_t kBank0Index = 0x70;
  static constexpr std::uint16_t kBank0Data = 0x71;
  static constexpr std::uint16_t kBank1Index = 0x72;
  static constexpr std::uint16_t kBank1Data = 0x73;

  Cmos(const std::vector<std::uint8_t>& bank0, const std::vector<std::uint8_t>& bank1);
  // Claims ports 0x70..0x73.
  void Attach(SystemBus& bus);

  std::uint8_t Read(int bank, std::uint8_t index) const { return banks_[bank][index]; }
  void Write(int bank, std::uint8_t index, std::uint8_t value) { banks_[bank][index] = value; }
  const std::array<std::uint8_t, 256>& Bank(int bank) const { return banks_[bank]; }
  bool NmiMasked() const { return (port70_ & 0x80) != 0; }

  // Data accesses that wrote a byte, in order.
  const std::vector<CmosWrite>& Writes() const { return writes_; }

  std::uint32_t PortRead(std::uint16_t port, unsigned width) override;
  void PortWrite(std::uint16_t port, unsigned width, std::uint32_t value) override;

 private:
  std::array<std::array<std::uint8_t, 256>, 2> banks_{};
  std::uint8_t port70_ = 0;
  std::uint8_t port72_ = 0;
  std::vector<CmosWrite> writes_;
};

}  // namespace sim
