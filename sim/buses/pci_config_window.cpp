/*
 * Routes configuration accesses to the registered device models: the address selects a function,
 * whose model gets the access with the address unchanged.
 */
#include "sim/buses/pci_config_window.h"

namespace sim {

void PciConfigWindow::Attach(SystemBus& bus) {
  for (const SystemBus::MemoryClaim& claim : bus.MemoryClaims())
    if (claim.base < kBase + kSize && kBase < claim.base + claim.size) return;
  bus.ClaimMemory(kBase, kSize, *this, "pci-express-configuration");
}

void PciConfigWindow::AddFunction(unsigned bus, unsigned device, unsigned function, MemoryDevice& space) {
  functions_[FunctionAddress(bus, device, function)] = &space;
}

MemoryDevice* PciConfigWindow::FunctionAt(std::uint64_t address) const {
  // Clearing the low 12 bits gives the function's key: 0xC0008010 becomes 0xC0008000, which is bus
  // 0, device 1, function 0.
  auto found = functions_.find(address & ~0xFFFull);
  return found != functions_.end() ? found->second : nullptr;
}

std::uint64_t PciConfigWindow::MemoryRead(std::uint64_t address, unsigned width) {
  if (MemoryDevice* space = FunctionAt(address)) return space->MemoryRead(address, width);
  // Width 8 is separate because shifting by 64 bits is undefined; width 2 gives 0xFFFF.
  return width == 8 ? ~0ull : (1ull << (8 * width)) - 1;
}

void PciConfigWindow::MemoryWrite(std::uint64_t address, unsigned width, std::uint64_t value) {
  if (MemoryDevice* space = FunctionAt(address)) space->MemoryWrite(address, width, value);
}

}  // namespace sim
