// The POST code port 0x80: every write is logged with its virtual time; a read returns
// the last value written, as the port's latch does.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/buses/system_bus.h"

namespace sim {

struct PostCode {
  std::uint32_t value;
  unsigned width;
  std::uint64_t time_ns;
};

class PostCodePort : public PortDevice {
 public:
  static constexpr std::uint16_t kPort = 0x80;

  explicit PostCodePort(const VirtualClock& clock) : clock_(clock) {}
  void Attach(SystemBus& bus) { bus.ClaimPorts(kPort, 1, *this, "POST code port"); }
  const std::vector<PostCode>& Codes() const { return codes_; }

  std::uint32_t PortRead(std::uint16_t port, unsigned width) override;
  void PortWrite(std::uint16_t port, unsigned width, std::uint32_t value) override;

 private:
  const VirtualClock& clock_;
  std::vector<PostCode> codes_;
  std::uint32_t latch_ = 0xFF;
};

}  // namespace sim
