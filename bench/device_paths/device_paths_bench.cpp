// The driver's device path and load option parsers on the paths the boot maintenance
// pages show most: texts per second and pool allocations per text of the built-in
// converter (each fragment takes a scratch buffer and grows the text), and records
// checked per second.
#include <benchmark/benchmark.h>

#include "boot_manager/core/device_path.h"
#include "boot_manager/device_path_text/device_path_to_display_string.h"
#include "boot_manager/load_options/load_option_record.h"
#include "support/memory/pool.h"
#include "tests/device_paths/path_builder.h"
#include "tests/load_options/option_bytes.h"
#include "tests/support/fake_boot_services.h"

namespace device_paths_bench {

using namespace device_paths_test;
using namespace load_options_test;
namespace {

const Bytes kSignature = GptSignature(0x6B);
const Bytes kDiskLoader = Path({PciRoot(0), Pci(0x1D, 0), Pci(0, 0), HardDrive(1, 2048, 532480, kSignature),
                                File(u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi")});
const Bytes kUsbStick = Path({PciRoot(0), Pci(0x14, 0), Usb(2, 0), HardDrive(1, 2048, 60061696, kSignature)});
const Bytes kMac = Path({PciRoot(0), Pci(0x1F, 6), Node(3, 0x0B, Fields().Raw(Bytes(32, 0xA5)).U8(1))});

void Text(benchmark::State& state, Bytes path) {
  FakeBootServices boot;
  std::size_t texts = 0;
  for (auto _ : state) {
    CHAR16* text = BuiltInDevicePathText(AsPath(path), path.size());
    benchmark::DoNotOptimize(text);
    PoolFree(text);
    ++texts;
  }
  state.counters["texts_per_second"] = benchmark::Counter(static_cast<double>(texts), benchmark::Counter::kIsRate);
  state.counters["pool_allocations_per_text"] = static_cast<double>(boot.Allocations()) / static_cast<double>(texts);
}

void ValidOption(benchmark::State& state, Bytes record) {
  std::size_t checks = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsValidLoadOption(record.data(), record.size()));
    ++checks;
  }
  state.counters["records_per_second"] = benchmark::Counter(static_cast<double>(checks), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(Text, DiskLoader, kDiskLoader);
BENCHMARK_CAPTURE(Text, UsbStick, kUsbStick);
BENCHMARK_CAPTURE(Text, MacAddress, kMac);
BENCHMARK_CAPTURE(ValidOption, DiskLoader, OptionBytes(1, u"Windows Boot Manager", kDiskLoader, kRc));
BENCHMARK_CAPTURE(ValidOption, TwoPaths, OptionBytes(1, u"Two", Join({kDiskLoader, kUsbStick})));

}  // namespace
}  // namespace device_paths_bench
