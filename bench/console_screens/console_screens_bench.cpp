// What one forms browser screen costs as fwsim setup writes it: the screen as text lines
// and as a PNG picture in the system font. The PNG must cost no more than the text.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sim/console/screen_image.h"
#include "sim/console/text_console.h"
#include "sim/hii/browser/renderer.h"
#include "sim/platform/platform.h"

namespace {

// A browser page of the laptop's size: a title, twelve statements, help and key help.
struct BrowserScreen {
  BrowserScreen() : platform(sim::ParseMachine(R"({"name": "bench", "devices": []})", "bench.json")) {
    sim::Screen screen;
    screen.title = u"Console Output Device Select";
    for (int i = 0; i < 12; ++i)
      screen.lines.push_back({u"Acpi(PNP0A03,0)/Pci(1F|0)/Acpi(PNP0501,0)/Uart(115200,N,8,1)", u"[X]", true, i == 0});
    screen.help = u"Enable console device as ConOut";
    screen.key_help = {u"\u2191\u2193=Move Selection  Enter=Select Entry  Esc=Exit Form",
                       u"+/-=Change Value  F9=Reset to Defaults  F10=Save Changes and Exit"};
    sim::DrawScreen(platform.Console().Output(), screen);
  }
  std::filesystem::path File(const char* name) const {
    return std::filesystem::temp_directory_path() / ("console_screens_bench." + std::to_string(getpid()) + name);
  }
  sim::Platform platform;
};

void BM_ScreenAsText(benchmark::State& state) {
  BrowserScreen screen;
  const auto file = screen.File(".txt");
  for (auto _ : state) {
    std::ofstream text(file, std::ios::binary | std::ios::trunc);
    for (const auto& line : screen.platform.Console().ScreenLines()) text << line << '\n';
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_ScreenAsText)->Unit(benchmark::kMicrosecond);

void BM_ScreenAsPng(benchmark::State& state) {
  BrowserScreen screen;
  const auto file = screen.File(".png");
  for (auto _ : state) benchmark::DoNotOptimize(sim::WriteConsolePng(screen.platform.Console(), file));
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_ScreenAsPng)->Unit(benchmark::kMicrosecond);

}  // namespace
