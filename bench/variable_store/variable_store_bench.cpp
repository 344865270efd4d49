// The simulator's variable store at 10, 1,000 and 10,000 variables: what one
// GetVariable (a size probe and the read), one changed SetVariable and one
// GetNextVariableName step cost the host. The store looks names up through an index, so
// the time per call stays flat as the store grows (a linear search grows with it).
#include <benchmark/benchmark.h>

#include <string>

#include "sim/runtime/variable_store.h"

namespace {

constexpr EFI_GUID kVendor = {0x5e1a0000, 0x1234, 0x4abc, {0x8d, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab}};
constexpr UINT32 kAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

std::u16string NameOf(int index) {
  const std::string text = "Option" + std::to_string(index);
  return {text.begin(), text.end()};
}

// A store in memory (no state folder) holding `count` 100-byte variables.
struct FilledStore {
  explicit FilledStore(int count) : store(instruments, {64ull << 20, 64 * 1024}, {}) {
    std::uint8_t data[100] = {};
    for (int i = 0; i < count; ++i) {
      names.push_back(NameOf(i));
      store.Set(names.back().c_str(), &kVendor, kAttributes, sizeof data, data);
    }
  }
  sim::Instruments instruments;
  sim::VariableStore store;
  std::vector<std::u16string> names;
};

void GetVariable(benchmark::State& state) {
  FilledStore filled(static_cast<int>(state.range(0)));
  std::uint8_t buffer[128];
  std::size_t next = 0;
  for (auto _ : state) {
    const std::u16string& name = filled.names[next++ % filled.names.size()];
    UINTN size = 0;
    filled.store.Get(name.c_str(), &kVendor, nullptr, &size, nullptr);  // the size probe
    benchmark::DoNotOptimize(filled.store.Get(name.c_str(), &kVendor, nullptr, &size, buffer));
  }
  state.SetItemsProcessed(state.iterations());
}

void SetVariable(benchmark::State& state) {
  FilledStore filled(static_cast<int>(state.range(0)));
  std::uint8_t data[100] = {};
  std::size_t next = 0;
  for (auto _ : state) {
    ++data[0];  // a changed write, not an elided one
    const std::u16string& name = filled.names[next++ % filled.names.size()];
    benchmark::DoNotOptimize(filled.store.Set(name.c_str(), &kVendor, kAttributes, sizeof data, data));
  }
  state.SetItemsProcessed(state.iterations());
}

void GetNextVariableName(benchmark::State& state) {
  FilledStore filled(static_cast<int>(state.range(0)));
  CHAR16 name[64] = {0};
  EFI_GUID guid{};
  for (auto _ : state) {
    UINTN size = sizeof name;
    if (filled.store.GetNextName(&size, name, &guid) != EFI_SUCCESS) name[0] = 0;  // the walk starts again
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(GetVariable)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(SetVariable)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(GetNextVariableName)->Arg(10)->Arg(1000)->Arg(10000);

}  // namespace
