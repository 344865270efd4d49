#include "sim/buses/pm_timer.h"

namespace sim {

std::uint32_t PmTimer::Value() const {
  auto ticks = static_cast<unsigned __int128>(clock_.NowNanoseconds()) * kHz / 1'000'000'000;
  return static_cast<std::uint32_t>(ticks) & kMask;
}

std::uint32_t PmTimer::PortRead(std::uint16_t port, unsigned width) {
  ++reads_;
  std::uint64_t value = Value();  // bits 24..31 read as zero
  unsigned shift = 8 * (port - kPort);
  // Bytes beyond the 4-byte register read as an empty bus.
  std::uint64_t wide = (value | 0xFFFFFFFF00000000ULL) >> shift;
  std::uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  return static_cast<std::uint32_t>(wide) & mask;
}

}  // namespace sim
