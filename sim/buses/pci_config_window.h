// The PCI Express enhanced configuration window (0xC0000000, 256 MiB: 4 KiB per function,
// bus << 20 | device << 15 | function << 12). Device models that stand for a PCI function
// register its configuration space here; every other function reads as all ones and
// ignores writes, as a root complex answers for a function that is not there.
#pragma once

#include <cstdint>
#include <map>

#include "sim/buses/system_bus.h"

namespace sim {

class PciConfigWindow : public MemoryDevice {
 public:
  static constexpr std::uint64_t kBase = 0xC0000000;
  static constexpr std::uint64_t kSize = 0x10000000;

  static constexpr std::uint64_t FunctionAddress(unsigned bus, unsigned device, unsigned function) {
    return kBase + (static_cast<std::uint64_t>(bus) << 20) + (device << 15) + (function << 12);
  }

  // Claims the window unless a memory window of the machine already uses part of it.
  void Attach(SystemBus& bus);
  // `space` receives the accesses to the function's 4 KiB with absolute addresses.
  void AddFunction(unsigned bus, unsigned device, unsigned function, MemoryDevice& space);

  std::uint64_t MemoryRead(std::uint64_t address, unsigned width) override;
  void MemoryWrite(std::uint64_t address, unsigned width, std::uint64_t value) override;

 private:
  MemoryDevice* FunctionAt(std::uint64_t address) const;
  std::map<std::uint64_t, MemoryDevice*> functions_;  // by the function's first address
};

}  // namespace sim
