// Host time per instruction the trap performs for PE image code: a port read (in al,
// dx), a read of the virtual time-stamp counter (rdtsc), a load from memory nothing owns
// (open bus), and, as the reference, the same loop with an instruction that does not
// trap. Each runs as a loop of 1,000 inside one image call, as a loader's code does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "hw/host/bus.h"
#include "sim/pe/image_calls.h"
#include "sim/pe/pe_loader.h"
#include "tests/pe_loader/synthetic_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kLoop = 1000;

// Answers everything with constants and keeps no log, so only the trap is measured.
class QuietBus : public HwBus {
 public:
  std::uint32_t PortRead(std::uint16_t, unsigned) override { return 0x5A; }
  void PortWrite(std::uint16_t, unsigned, std::uint32_t) override {}
  std::uint64_t MemoryRead(std::uint64_t, unsigned width) override {
    return width >= 8 ? ~0ull : (1ull << (8 * width)) - 1;
  }
  void MemoryWrite(std::uint64_t, unsigned, std::uint64_t) override {}
  bool InterruptsEnabled() override { return true; }
  void SetInterruptsEnabled(bool) override {}
  std::uint64_t ReadTimeStampCounter() override { return counter_ += 20; }

 private:
  std::uint64_t counter_ = 0;
};

// mov ecx, kLoop; [mov rsi, 0xFE1000E8]; L: <body>; dec ecx; jnz L; ret
Bytes Loop(const Bytes& body) {
  Bytes code = {0xB9, kLoop & 0xFF, (kLoop >> 8) & 0xFF, 0, 0};
  const Bytes address = {0x48, 0xBE, 0xE8, 0x00, 0x10, 0xFE, 0, 0, 0, 0};
  code.insert(code.end(), address.begin(), address.end());
  code.insert(code.end(), body.begin(), body.end());
  code.insert(code.end(), {0xFF, 0xC9, 0x75, static_cast<std::uint8_t>(-(static_cast<int>(body.size()) + 4)), 0xC3});
  return code;
}

void TrappedLoop(benchmark::State& state, Bytes body) {
  QuietBus bus;
  HwBus* previous = HwSetBus(&bus);
  const pe_test::SyntheticImage image = pe_test::BuildImage(Loop(body));
  sim::PeLoadResult loaded = sim::LoadPeImage(image.bytes, "bench");
  if (!loaded.image) {
    state.SkipWithError(loaded.error.c_str());
    HwSetBus(previous);
    return;
  }
  for (auto _ : state) sim::CallIntoImage([&] { return loaded.image->Entry()(nullptr, nullptr); });
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLoop);
  HwSetBus(previous);
}

BENCHMARK_CAPTURE(TrappedLoop, Native_nop, Bytes{0x90});
BENCHMARK_CAPTURE(TrappedLoop, PortRead_in_al_dx, Bytes{0xEC});
BENCHMARK_CAPTURE(TrappedLoop, TimeStamp_rdtsc, Bytes{0x0F, 0x31});
BENCHMARK_CAPTURE(TrappedLoop, OpenBus_mov_eax_rsi, Bytes{0x8B, 0x06});

}  // namespace
