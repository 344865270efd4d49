/*
 * Forwards the host build's port, memory, interrupt and time-stamp calls to one current bus. That
 * bus is the one last installed, or a built-in recording bus while the pointer is null. Widths are
 * passed in bytes, and narrow read results are cut to the caller's type. The recording bus logs
 * port, memory and interrupt-flag calls, but not time-stamp reads or pauses.
 */
#include "hw/host/bus.h"

#include "hw/hw.h"

namespace {
// Built on first use, so it also works during static initialisation; its log survives bus changes.
RecordingBus& DefaultBus() {
  static RecordingBus bus;
  return bus;
}
// Not owned: whoever installs a bus must keep it alive until it is replaced.
HwBus* g_bus = nullptr;

// Width 2 gives (1 << 16) - 1 = 0xFFFF. Width 8 is handled apart because shifting a 64-bit value
// by 64 is undefined.
std::uint64_t AllOnes(unsigned width) { return width >= 8 ? ~0ULL : (1ULL << (width * 8)) - 1; }
}  // namespace

// The result may be null; passing it back later still restores the earlier state.
HwBus* HwSetBus(HwBus* bus) {
  HwBus* previous = g_bus;
  g_bus = bus;
  return previous;
}

HwBus& HwCurrentBus() { return g_bus ? *g_bus : DefaultBus(); }

std::uint32_t RecordingBus::PortRead(std::uint16_t port, unsigned width) {
  log.push_back({HwAccess::Kind::PortRead, port, width, AllOnes(width)});
  return static_cast<std::uint32_t>(AllOnes(width));
}
void RecordingBus::PortWrite(std::uint16_t port, unsigned width, std::uint32_t value) {
  log.push_back({HwAccess::Kind::PortWrite, port, width, value});
}
std::uint64_t RecordingBus::MemoryRead(std::uint64_t address, unsigned width) {
  log.push_back({HwAccess::Kind::MemoryRead, address, width, AllOnes(width)});
  return AllOnes(width);
}
void RecordingBus::MemoryWrite(std::uint64_t address, unsigned width, std::uint64_t value) {
  log.push_back({HwAccess::Kind::MemoryWrite, address, width, value});
}
void RecordingBus::SetInterruptsEnabled(bool enabled) {
  log.push_back({enabled ? HwAccess::Kind::InterruptsOn : HwAccess::Kind::InterruptsOff, 0, 0, 0});
  interrupts_enabled_ = enabled;
}

UINT8 IoRead8(UINT16 Port) { return static_cast<UINT8>(HwCurrentBus().PortRead(Port, 1)); }
UINT16 IoRead16(UINT16 Port) { return static_cast<UINT16>(HwCurrentBus().PortRead(Port, 2)); }
UINT32 IoRead32(UINT16 Port) { return HwCurrentBus().PortRead(Port, 4); }
void IoWrite8(UINT16 Port, UINT8 Value) { HwCurrentBus().PortWrite(Port, 1, Value); }
void IoWrite16(UINT16 Port, UINT16 Value) { HwCurrentBus().PortWrite(Port, 2, Value); }
void IoWrite32(UINT16 Port, UINT32 Value) { HwCurrentBus().PortWrite(Port, 4, Value); }

UINT8 MmioRead8(UINT64 Address) { return static_cast<UINT8>(HwCurrentBus().MemoryRead(Address, 1)); }
UINT16 MmioRead16(UINT64 Address) { return static_cast<UINT16>(HwCurrentBus().MemoryRead(Address, 2)); }
UINT32 MmioRead32(UINT64 Address) { return static_cast<UINT32>(HwCurrentBus().MemoryRead(Address, 4)); }
UINT64 MmioRead64(UINT64 Address) { return HwCurrentBus().MemoryRead(Address, 8); }
void MmioWrite8(UINT64 Address, UINT8 Value) { HwCurrentBus().MemoryWrite(Address, 1, Value); }
void MmioWrite16(UINT64 Address, UINT16 Value) { HwCurrentBus().MemoryWrite(Address, 2, Value); }
void MmioWrite32(UINT64 Address, UINT32 Value) { HwCurrentBus().MemoryWrite(Address, 4, Value); }
void MmioWrite64(UINT64 Address, UINT64 Value) { HwCurrentBus().MemoryWrite(Address, 8, Value); }

// The flag is read before it is cleared, or the result would be false every time. A nested call
// returns false, so its matching restore leaves interrupts off until the outer restore.
bool SaveAndDisableInterrupts() {
  HwBus& bus = HwCurrentBus();
  bool was = bus.InterruptsEnabled();
  bus.SetInterruptsEnabled(false);
  return was;
}
void RestoreInterrupts(bool WereEnabled) { HwCurrentBus().SetInterruptsEnabled(WereEnabled); }
UINT64 ReadTimeStampCounter() { return HwCurrentBus().ReadTimeStampCounter(); }
void CpuPause() { HwCurrentBus().Pause(); }
