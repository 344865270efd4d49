/*
 * Two banks of bytes sit behind index and data ports: writing an index port selects the cell that
 * later data accesses to that bank use. The index stays until it is rewritten; data accesses do
 * not advance it.
 */
#include "sim/buses/cmos.h"

#include <algorithm>

namespace sim {

// Longer images are cut at 256 bytes; shorter ones leave the remaining cells zero.
Cmos::Cmos(const std::vector<std::uint8_t>& bank0, const std::vector<std::uint8_t>& bank1) {
  std::copy_n(bank0.begin(), std::min<std::size_t>(bank0.size(), 256), banks_[0].begin());
  std::copy_n(bank1.begin(), std::min<std::size_t>(bank1.size(), 256), banks_[1].begin());
}

void Cmos::Attach(SystemBus& bus) { bus.ClaimPorts(kBank0Index, 4, *this, "CMOS"); }

// Byte-wide registers: a wider access reaches the following ports byte by byte, as the
// chipset splits it.
std::uint32_t Cmos::PortRead(std::uint16_t port, unsigned width) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    std::uint16_t p = static_cast<std::uint16_t>(port + i);
    std::uint8_t byte = 0xFF;
    switch (p) {
      case kBank0Index: byte = port70_; break;
      case kBank0Data: byte = banks_[0][port70_ & 0x7F]; break;
      case kBank1Index: byte = port72_; break;
      case kBank1Data: byte = banks_[1][port72_]; break;
    }
    value |= static_cast<std::uint32_t>(byte) << (8 * i);
  }
  return value;
}

void Cmos::PortWrite(std::uint16_t port, unsigned width, std::uint32_t value) {
  // The low byte goes first, so a 16-bit write of 0x5A10 to port 0x70 selects index 0x10 and then
  // stores 0x5A there.
  for (unsigned i = 0; i < width; ++i) {
    std::uint16_t p = static_cast<std::uint16_t>(port + i);
    auto byte = static_cast<std::uint8_t>(value >> (8 * i));
    switch (p) {
      case kBank0Index: port70_ = byte; break;
      case kBank0Data:
        banks_[0][port70_ & 0x7F] = byte;
        writes_.push_back({0, static_cast<std::uint8_t>(port70_ & 0x7F), byte});
        break;
      case kBank1Index: port72_ = byte; break;
      case kBank1Data:
        banks_[1][port72_] = byte;
        writes_.push_back({1, port72_, byte});
        break;
    }
  }
}

}  // namespace sim
