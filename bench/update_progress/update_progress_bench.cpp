// What the update screen costs on a 1024 x 768 display: screen pixels written, block
// transfers, text renderings and pool allocations per progress report and per page.
// A progress report must rewrite only the bar and its two text lines.
#include <benchmark/benchmark.h>

#include <memory>

#include "sim/boot_services/boot_services.h"
#include "sim/devices/graphics/graphics_device.h"
#include "sim/hii/font/hii_font_device.h"
#include "sim/platform/platform.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "update_progress/images/images.h"
#include "update_progress/pages.h"
#include "update_progress/report_progress.h"
#include "update_progress/update_progress_state.h"

namespace {

constexpr char kMachine[] = R"({
  "name": "bench",
  "devices": [
    { "kind": "graphics", "name": "display", "modes": ["1024x768"] },
    { "kind": "hii-font", "name": "font" }
  ]
})";

// A platform with the application's screen set up as start leaves it.
struct Screen {
  Screen() : platform(sim::ParseMachine(kMachine, "bench.json")) {
    SupportInitialize(platform.SystemTable());
    display = platform.FirstDevice<sim::GraphicsDevice>();
    font = platform.FirstDevice<sim::HiiFontDevice>();
    ResetUpdateProgressState();
    ScreenContext& screen = gUpdateProgress.Screen;
    screen.Graphics = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(
        platform.Boot().FindProtocol(display->Handle(), EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID));
    screen.Font = font->Protocol();
    screen.PointerImage = gUpdatePointer.Image();
    screen.Logo = ExpandUpdateLogo();
    screen.BackBuffer = AllocateRawImage(1024, 768);
    screen.PointerX = 512;
    screen.PointerY = 384;
    gUpdateProgress.ActiveScreen = &screen;
  }
  ~Screen() {
    PoolFree(gUpdateProgress.Screen.BackBuffer);
    PoolFree(gUpdateProgress.Screen.Logo);
    ResetUpdateProgressState();
  }

  // Running totals since the platform started; a cost is the difference between two snapshots.
  struct Totals {
    std::uint64_t pixels = 0, transfers = 0, texts = 0, allocations = 0;
  };
  Totals Now() {
    const sim::BltCounters& blt = display->Screen().Counters();
    // Fills and copies in the three buffer and video directions count alike as one transfer.
    return {blt.pixels_written, blt.fills + blt.buffer_to_video + blt.video_to_buffer + blt.video_to_video,
            platform.Stats().calls["HiiFont.StringToImage"], platform.Boot().Memory().pool_allocations};
  }
  void Report(benchmark::State& state, const Totals& start) {
    const Totals end = Now();
    // Dividing by the iteration count gives averages: 500 transfers over 100 iterations are
    // reported as 5.
    const double n = static_cast<double>(state.iterations());
    state.counters["pixels_written"] = (end.pixels - start.pixels) / n;
    state.counters["blt_calls"] = (end.transfers - start.transfers) / n;
    state.counters["texts"] = (end.texts - start.texts) / n;
    state.counters["pool_allocations"] = (end.allocations - start.allocations) / n;
  }

  sim::Platform platform;
  sim::GraphicsDevice* display;
  sim::HiiFontDevice* font;
};

void BM_ReportProgress(benchmark::State& state) {
  Screen screen;
  DrawProgressPage(gUpdateProgress.Screen);
  // The snapshot follows the full page drawing, so that drawing is not charged to the progress
  // reports.
  const Screen::Totals start = screen.Now();
  UINT32 percent = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReportProgress(percent));
    // Runs through 0 to 100 and wraps, since (100 + 1) % 101 is 0.
    percent = (percent + 1) % 101;
  }
  screen.Report(state, start);
  state.counters["screen_pixels"] = 1024.0 * 768.0;
}
BENCHMARK(BM_ReportProgress);

// The page function is a template argument, so one body measures the pages under the same setup.
template <EFI_STATUS (*DrawPage)(ScreenContext&)>
void BM_Page(benchmark::State& state) {
  Screen screen;
  static const CHAR16 kMessage[] = u"Embedded Controller is updating. The update will take a few minutes to complete.";
  gUpdateProgress.Screen.Message = kMessage;
  const Screen::Totals start = screen.Now();
  for (auto _ : state) benchmark::DoNotOptimize(DrawPage(gUpdateProgress.Screen));
  screen.Report(state, start);
}
BENCHMARK(BM_Page<DrawInitializingPage>)->Name("BM_InitializingPage");
BENCHMARK(BM_Page<DrawProgressPage>)->Name("BM_ProgressPage");
BENCHMARK(BM_Page<DrawCompletedPage>)->Name("BM_CompletedPage");

}  // namespace
