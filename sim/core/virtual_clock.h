// The simulated platform's time: advanced only by Stall, timers and explicit steps, so
// every run of a machine is repeatable.
#pragma once

#include <cstdint>

namespace sim {

class VirtualClock {
 public:
  std::uint64_t NowNanoseconds() const { return now_ns_; }
  std::uint64_t NowMicroseconds() const { return now_ns_ / 1000; }
  void AdvanceNanoseconds(std::uint64_t ns) { now_ns_ += ns; }
  void AdvanceMicroseconds(std::uint64_t us) { now_ns_ += us * 1000; }

 private:
  std::uint64_t now_ns_ = 0;
};

}  // namespace sim
