// Throughput of the format engine on the formats the boot manager uses most: option
// names, GUIDs and long strings. Reports characters per second and the pool
// allocations the engine made, which must be none.
#include <benchmark/benchmark.h>

#include <vector>

#include "support/print/format.h"
#include "tests/support/fake_boot_services.h"

namespace {

constexpr UINTN kBufferCharacters = 128;

void FormatBenchmark(benchmark::State& state, const CHAR16* format, std::vector<UINT64> slots) {
  FakeBootServices boot;  // counts every AllocatePool call the engine would make
  CHAR16 buffer[kBufferCharacters];
  const FormatArguments arguments{slots.data(), slots.size()};
  UINTN characters = 0;
  for (auto _ : state) {
    characters += FormatCore(buffer, kBufferCharacters, kFormatWide, format, arguments);
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
  state.counters["characters_per_second"] =
      benchmark::Counter(static_cast<double>(characters), benchmark::Counter::kIsRate);
  state.counters["pool_allocations"] = static_cast<double>(boot.Allocations());
  if (boot.Allocations() != 0) state.SkipWithError("the format engine allocated pool memory");
}

constexpr EFI_GUID kGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
constexpr CHAR16 kFortyCharacters[] = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0x0)";
static_assert(sizeof(kFortyCharacters) / sizeof(CHAR16) == 41);

BENCHMARK_CAPTURE(FormatBenchmark, BootOptionName, u"Boot%04x", {format_detail::ToSlot(10)});
BENCHMARK_CAPTURE(FormatBenchmark, Guid, u"%g", {format_detail::ToSlot(&kGuid)});
BENCHMARK_CAPTURE(FormatBenchmark, String40, u"%s", {format_detail::ToSlot(kFortyCharacters)});

}  // namespace
