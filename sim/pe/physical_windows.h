// Places the machine's physical memory windows (device registers, flash copies) at
// their physical addresses in this process, inaccessible, so that a PE image's loads
// and stores there fault and the privileged-instruction trap sends them to the bus.
//
// A window is reserved with an inaccessible mapping at its address. Where the address
// is already inaccessible – under AddressSanitizer every address from about 2 GiB to
// 2 TiB is the sanitizer's shadow gap, mapped without access – the existing mapping
// faults just the same and the window is trapped without a mapping of its own. A
// window over ordinary host memory cannot be placed and is reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class PhysicalWindows {
 public:
  PhysicalWindows() = default;
  PhysicalWindows(const PhysicalWindows&) = delete;
  PhysicalWindows& operator=(const PhysicalWindows&) = delete;
  ~PhysicalWindows();

  // Empty on success, else why the window cannot be placed.
  std::string Place(std::uint64_t base, std::uint64_t size);

 private:
  struct Placed {
    std::uint64_t base;
    std::uint64_t size;
    bool mapped;  // we own a mapping there (else the range was inaccessible already)
  };
  std::vector<Placed> placed_;
};

// True when every byte of [base, base + size) lies in an existing inaccessible mapping.
bool IsInaccessibleHostRange(std::uint64_t base, std::uint64_t size);

}  // namespace sim
