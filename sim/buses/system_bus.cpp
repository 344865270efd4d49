/*
 * Routes the port and memory accesses of the simulated machine to the device whose claimed range
 * holds the starting address. Virtual time is charged before the lookup, so a device sees the
 * clock as it stands after the access. Claims are checked for overlap when they are made, so at
 * most one claim can match and their order does not matter. An access without a claim is kept in
 * unmapped_ and reads all ones, or throws an ImageFault if the machine asked for that. Memory
 * windows are devices too: the bus owns them and claims their ranges like the others.
 */
#include "sim/buses/system_bus.h"

#include <cstdio>
#include <stdexcept>

#include "sim/core/hex_text.h"
#include "sim/pe/image_calls.h"

namespace sim {
namespace {

// Width is in bytes: 2 gives (1 << 16) - 1 = 0xFFFF. Eight bytes take their own branch because
// shifting a 64-bit value by 64 is undefined in C++.
std::uint64_t AllOnes(unsigned width) { return width >= 8 ? ~0ULL : (1ULL << (width * 8)) - 1; }

// What ends the run when the machine asks that memory nothing claims do so: a fault of
// the code that made the access (host-linked code here; the trap names a PE image).
ImageFault UnclaimedMemoryFault(std::uint64_t address, const char* what) {
  ImageFault fault;
  fault.image = "host-linked code";
  fault.offset = 0;
  fault.kind =
      std::string("memory ") + what + " at " + Hex(address) + " reached nothing (unclaimed memory ends the run)";
  return fault;
}

}  // namespace

MemoryWindow::MemoryWindow(std::string name, std::uint64_t base, std::vector<std::uint8_t> bytes, bool read_only)
    : name_(std::move(name)), base_(base), bytes_(std::move(bytes)), read_only_(read_only) {}

// Builds the value little-endian, lowest address in the lowest byte: bytes 34 12 read with width 2
// give 0x1234. If they are the window's last two bytes, width 4 gives 0xFFFF1234. The address must
// not be below base_, which the bus lookup ensures.
std::uint64_t MemoryWindow::MemoryRead(std::uint64_t address, unsigned width) {
  std::uint64_t offset = address - base_;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    // A wide access that runs past the window's end reads ones for the missing bytes.
    std::uint64_t byte = offset + i < bytes_.size() ? bytes_[offset + i] : 0xFF;
    value |= byte << (8 * i);
  }
  // The window holds no clock, so its records carry time 0, unlike those in unmapped_.
  accesses_.push_back({BusAccess::Kind::MemoryRead, address, width, value, 0});
  return value;
}

void MemoryWindow::MemoryWrite(std::uint64_t address, unsigned width, std::uint64_t value) {
  // Recorded ahead of the read-only check, and with the full value even when some bytes fall past
  // the end and are dropped below.
  accesses_.push_back({BusAccess::Kind::MemoryWrite, address, width, value, 0});
  if (read_only_) return;
  std::uint64_t offset = address - base_;
  for (unsigned i = 0; i < width && offset + i < bytes_.size(); ++i)
    bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

SystemBus::SystemBus(VirtualClock& clock) : clock_(clock) {}
SystemBus::~SystemBus() = default;

// Ranges are half-open, so two overlap exactly when each starts before the other ends. Ports 0x60
// with count 4 and port 0x64 only touch, and both claims stand.
void SystemBus::ClaimPorts(std::uint16_t first, std::uint32_t count, PortDevice& device, std::string owner) {
  if (count == 0 || first + count > 0x10000) throw std::invalid_argument(owner + ": port range outside 0..0xffff");
  for (const auto& claim : port_claims_)
    if (first < claim.first + claim.count && claim.first < first + count)
      throw std::invalid_argument(owner + ": ports " + Hex(first) + ".." + Hex(first + count - 1) +
                                  " overlap the ports of " + claim.owner);
  port_claims_.push_back({first, count, &device, std::move(owner)});
}

void SystemBus::ClaimMemory(std::uint64_t base, std::uint64_t size, MemoryDevice& device, std::string owner) {
  // The sum must not wrap, because the overlap test and its messages use base + size as the end. A
  // nonzero base whose range ends exactly at 2^64 wraps to 0 and is refused as well.
  if (size == 0 || base + size < base) throw std::invalid_argument(owner + ": empty or wrapping address range");
  for (const auto& claim : memory_claims_)
    if (base < claim.base + claim.size && claim.base < base + size)
      throw std::invalid_argument(owner + ": addresses " + Hex(base) + ".." + Hex(base + size - 1) +
                                  " overlap the range of " + claim.owner);
  memory_claims_.push_back({base, size, &device, std::move(owner)});
}

// The claim stores a raw pointer to the window, which stays good as windows_ grows because each
// window is its own heap object. Claiming comes before storing, so a refused range leaves no
// window behind. Empty bytes give size 0 and are refused by ClaimMemory.
MemoryWindow& SystemBus::AddWindow(std::string name, std::uint64_t base, std::vector<std::uint8_t> bytes,
                                   bool read_only) {
  auto window = std::make_unique<MemoryWindow>(name, base, std::move(bytes), read_only);
  ClaimMemory(base, window->Size(), *window, "memory window " + name);
  windows_.push_back(std::move(window));
  return *windows_.back();
}

// Names are not checked for duplicates; the window added first wins.
MemoryWindow* SystemBus::FindWindow(const std::string& name) const {
  for (const auto& window : windows_)
    if (window->Name() == name) return window.get();
  return nullptr;
}

PortDevice* SystemBus::FindPort(std::uint16_t port) const {
  for (const auto& claim : port_claims_)
    if (port >= claim.first && port < claim.first + claim.count) return claim.device;
  return nullptr;
}

// Only the first byte's address decides, so a wide access may run past the claim's end and the
// device has to cope with that.
MemoryDevice* SystemBus::FindMemory(std::uint64_t address) const {
  for (const auto& claim : memory_claims_)
    if (address >= claim.base && address - claim.base < claim.size) return claim.device;
  return nullptr;
}

std::uint32_t SystemBus::PortRead(std::uint16_t port, unsigned width) {
  clock_.AdvanceNanoseconds(kPortAccessNs);
  if (PortDevice* device = FindPort(port)) return device->PortRead(port, width);
  auto value = static_cast<std::uint32_t>(AllOnes(width));
  unmapped_.push_back({BusAccess::Kind::PortRead, port, width, value, clock_.NowNanoseconds()});
  return value;
}

void SystemBus::PortWrite(std::uint16_t port, unsigned width, std::uint32_t value) {
  clock_.AdvanceNanoseconds(kPortAccessNs);
  if (PortDevice* device = FindPort(port)) return device->PortWrite(port, width, value);
  unmapped_.push_back({BusAccess::Kind::PortWrite, port, width, value, clock_.NowNanoseconds()});
}

std::uint64_t SystemBus::MemoryRead(std::uint64_t address, unsigned width) {
  clock_.AdvanceNanoseconds(kMemoryAccessNs);
  if (MemoryDevice* device = FindMemory(address)) return device->MemoryRead(address, width);
  std::uint64_t value = AllOnes(width);
  unmapped_.push_back({BusAccess::Kind::MemoryRead, address, width, value, clock_.NowNanoseconds()});
  if (unclaimed_memory_ends_run_) throw UnclaimedMemoryFault(address, "read");
  return value;
}

void SystemBus::MemoryWrite(std::uint64_t address, unsigned width, std::uint64_t value) {
  clock_.AdvanceNanoseconds(kMemoryAccessNs);
  if (MemoryDevice* device = FindMemory(address)) return device->MemoryWrite(address, width, value);
  unmapped_.push_back({BusAccess::Kind::MemoryWrite, address, width, value, clock_.NowNanoseconds()});
  if (unclaimed_memory_ends_run_) throw UnclaimedMemoryFault(address, "write");
}

// Only real changes count: a repeated disable neither adds to the count nor restarts the stretch.
// Off at 1000 ns, off again at 1500 and on at 4000 makes one disable and a stretch of 3000. A
// stretch still open is not yet in longest_off_ns_.
void SystemBus::SetInterruptsEnabled(bool enabled) {
  std::uint64_t now = clock_.NowNanoseconds();
  if (interrupts_enabled_ && !enabled) {
    ++interrupt_disables_;
    off_since_ns_ = now;
  } else if (!interrupts_enabled_ && enabled) {
    longest_off_ns_ = std::max(longest_off_ns_, now - off_since_ns_);
  }
  interrupts_enabled_ = enabled;
}

// Each read costs 10 ns, which at 2 GHz is 20 ticks, so successive reads differ. A 64-bit product
// would overflow after about 9.2 seconds of virtual time, hence the 128-bit step.
std::uint64_t SystemBus::ReadTimeStampCounter() {
  clock_.AdvanceNanoseconds(kTscReadNs);
  // Nanoseconds to ticks without overflow for any run length.
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(clock_.NowNanoseconds()) * kTscHz / 1'000'000'000);
}

void SystemBus::Pause() { clock_.AdvanceNanoseconds(kPauseNs); }

}  // namespace sim
