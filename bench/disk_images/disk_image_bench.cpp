// What the disk images cost a machine build: the sample laptop (a GPT disk with its ESP,
// a USB stick with an MBR, a DVD boot image) built with an empty disk cache, so every
// image is made by sfdisk, mkfs.fat and mcopy, and with the cache filled, so only the
// volumes' files are hashed to find the images again.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "sim/machine/machine.h"
#include "sim/platform/platform.h"

namespace {

namespace fs = std::filesystem;

const fs::path kLaptop = fs::path(SELVANE_SOURCE_DIR) / "examples" / "machines" / "laptop.json";

fs::path BenchCache() {
  fs::path cache = fs::temp_directory_path() / ("disk_image_bench." + std::to_string(getpid()));
  setenv("FWSIM_DISK_CACHE", cache.c_str(), 1);
  return cache;
}

void BM_LaptopWithEmptyCache(benchmark::State& state) {
  const fs::path cache = BenchCache();
  const sim::Machine machine = sim::LoadMachineFile(kLaptop);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(cache);
    state.ResumeTiming();
    sim::Platform platform(machine);
    benchmark::DoNotOptimize(&platform);
  }
  fs::remove_all(cache);
}
BENCHMARK(BM_LaptopWithEmptyCache)->Unit(benchmark::kMillisecond);

void BM_LaptopWithFilledCache(benchmark::State& state) {
  const fs::path cache = BenchCache();
  const sim::Machine machine = sim::LoadMachineFile(kLaptop);
  { sim::Platform warm(machine); }
  for (auto _ : state) {
    sim::Platform platform(machine);
    benchmark::DoNotOptimize(&platform);
  }
  fs::remove_all(cache);
}
BENCHMARK(BM_LaptopWithFilledCache)->Unit(benchmark::kMillisecond);

}  // namespace
