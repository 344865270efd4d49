#include "sim/buses/post_code_port.h"

namespace sim {

std::uint32_t PostCodePort::PortRead(std::uint16_t port, unsigned width) {
  std::uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  // Only the byte at 0x80 is ours; the ports above it read as an empty bus.
  return ((latch_ & 0xFF) | (0xFFFFFFFFu << 8)) & mask;
}

void PostCodePort::PortWrite(std::uint16_t port, unsigned width, std::uint32_t value) {
  latch_ = value & 0xFF;
  codes_.push_back({value, width, clock_.NowNanoseconds()});
}

}  // namespace sim
