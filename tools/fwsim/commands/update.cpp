// fwsim update: runs UpdateProgress on a machine with a display, a pointer, the HII font
// and an update provider, and writes what the screen showed as PNG files.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/status_names.h"
#include "sim/devices/graphics/graphics_device.h"
#include "sim/devices/graphics/png_file.h"
#include "sim/devices/update_provider/update_provider_device.h"
#include "sim/pe/pe_image_provider.h"
#include "sim/platform/platform.h"
#include "tools/fwsim/arguments.h"
#include "tools/fwsim/commands/command.h"

namespace fwsim {
namespace {

// Runs one application on a simulated machine and turns what its display shows into PNG files.
// RunUpdate hands the display and the provider to ScreenRecorder, whose observers save files while
// the application runs. The recorder's page count names the pages, starts the copying of later
// frames and tells Finish whether there is a final picture. Watch has to come before the images
// run, and Finish between the application's return and the report. The first write error is kept
// and raised after the report is written.
constexpr char kUsage[] =
    "usage: fwsim update MACHINE.json --out DIR [--images DIR] [--state DIR]\n"
    "\n"
    "Builds the machine, dispatches its images, then starts UpdateProgress, which shows\n"
    "the device firmware update that the machine's \"update-provider\" plays, on its\n"
    "\"graphics\" display, with its \"pointer\" and \"hii-font\". DIR receives:\n"
    "\n"
    "  1-initializing.png, 2-progress.png, 3-completed.png\n"
    "                 each page as the application finished drawing it\n"
    "  progress-NNN.png\n"
    "                 the screen after the first report of at least 25, 50, 75 and 100\n"
    "                 percent (NNN is the percentage reported)\n"
    "  final.png      the last frame, pointer included, before the application restored\n"
    "                 the display mode\n"
    "  report.json    the run report; \"update\" holds the application's exit status and\n"
    "                 the files written\n"
    "\n"
    "  --images DIR   run DIR/<name>.efi (the PE images) instead of the host-linked code\n"
    "  --state DIR    keep non-volatile variables and CMOS in DIR\n"
    "\n"
    "Exit status: 0 the run completed (the application's status is printed and in the\n"
    "report), 1 a file could not be written, 2 bad arguments, machine file or state.";

const char* const kPageNames[] = {"1-initializing", "2-progress", "3-completed"};

// Collects the screens worth keeping while the application runs.
class ScreenRecorder {
 public:
  explicit ScreenRecorder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  void Watch(sim::GraphicsDevice& display, sim::UpdateProviderDevice* provider) {
    display_ = &display;
    // Both observers capture this, so the recorder must stay at the same address once Watch has
    // run.
    display.SetObserver([this](sim::FrameEvent event, const sim::Framebuffer& screen) {
      if (event == sim::FrameEvent::ScreenCaptured) {
        // The count picks the name: the first three captures take the table's names, and a fourth,
        // with index 3, becomes page-4.
        const std::size_t page = pages_++;
        Save(page < std::size(kPageNames) ? kPageNames[page] : "page-" + std::to_string(page + 1), screen);
      } else if (pages_ > 0) {
        // The pixels are copied because the framebuffer keeps changing. Each later frame replaces
        // the copy, and frames before the first captured page are passed over. Widening to size_t
        // keeps width times height from wrapping at 32 bits.
        last_frame_ = Snapshot{screen.Width(),
                               screen.Height(),
                               {screen.Data(), screen.Data() + std::size_t{screen.Width()} * screen.Height()}};
      }
    });
    // Without an update provider there are no progress files, but the pages and the final frame
    // are still saved.
    if (provider == nullptr) return;
    provider->SetObserver([this](sim::ProviderEvent event, std::uint32_t percent) {
      // One report gives at most one file, even if it passes several steps. A report of 10 is
      // ignored, 30 saves progress-030 and moves the step to 50, 80 saves progress-080 and moves
      // it to 100, and 100 saves the last file and moves it to 125, which ends the series.
      if (event != sim::ProviderEvent::ProgressReported || next_step_ > 100 || percent < next_step_) return;
      while (next_step_ <= 100 && percent >= next_step_) next_step_ += 25;
      char name[32];
      // Named by the percentage the bar shows: a report past 100 is drawn as 100.
      std::snprintf(name, sizeof(name), "progress-%03u", std::min<std::uint32_t>(percent, 100));
      Save(name, display_->Screen());
    });
  }

  // The last frame before the mode was restored, or the screen as it is now.
  void Finish() {
    // When no page was ever captured, both tests fail and no final.png is written.
    if (last_frame_) {
      Save("final", last_frame_->pixels.data(), last_frame_->width, last_frame_->height);
    } else if (pages_ > 0) {
      Save("final", display_->Screen());
    }
  }

  const std::vector<std::string>& Written() const { return written_; }
  const std::string& Error() const { return error_; }

 private:
  // Owns a copy of one frame, width times height pixels, that stays valid when the display
  // changes.
  struct Snapshot {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<sim::Pixel> pixels;
  };

  void Save(const std::string& name, const sim::Framebuffer& screen) {
    Save(name, screen.Data(), screen.Width(), screen.Height());
  }
  // Only a file written without a problem is listed, so the report names no missing pictures.
  // Later files are still tried after a failure, but just the first problem is kept.
  void Save(const std::string& name, const sim::Pixel* pixels, std::uint32_t width, std::uint32_t height) {
    const std::string file = name + ".png";
    const std::string problem = sim::WritePng(folder_ / file, pixels, width, height);
    if (problem.empty()) {
      written_.push_back(file);
    } else if (error_.empty()) {
      error_ = problem;
    }
  }

  std::filesystem::path folder_;
  sim::GraphicsDevice* display_ = nullptr;
  std::size_t pages_ = 0;
  // The percentage that triggers the next progress file: 25, 50, 75, 100, then 125 for finished.
  std::uint32_t next_step_ = 25;
  std::optional<Snapshot> last_frame_;
  std::vector<std::string> written_;
  std::string error_;
};

int RunUpdate(const std::vector<std::string>& args) {
  ParsedArguments parsed = ParseArguments(args, {"--out", "--images", "--state"}, {});
  if (parsed.positional.size() != 1) throw CommandError(2, "update needs one machine file (fwsim update --help)");
  const std::filesystem::path out = parsed.Value("--out");
  if (out.empty()) throw CommandError(2, "update needs --out DIR for the screenshots");
  sim::Machine machine = LoadMachine(parsed.positional[0]);
  sim::PlatformOptions options;
  options.state_dir = parsed.Value("--state");
  options.images_dir = parsed.Value("--images");
  if (!options.images_dir.empty() && !std::filesystem::is_directory(options.images_dir))
    throw CommandError(2, options.images_dir.string() + ": not a folder");
  std::error_code error;
  std::filesystem::create_directories(out, error);
  if (error || !std::filesystem::is_directory(out)) throw CommandError(1, out.string() + ": cannot create the folder");

  auto platform = BuildPlatform(machine, options);
  // Added before Dispatch, so that the provider is in place when the first images are started.
  if (!options.images_dir.empty()) platform->Boot().AddImageProvider(sim::MakePeImageProvider());
  auto* display = platform->FirstDevice<sim::GraphicsDevice>();
  if (display == nullptr) throw CommandError(2, machine.file_name + ": the machine has no \"graphics\" device");
  ScreenRecorder recorder(out);
  // The display was required above, but the provider may be null, which Watch accepts.
  recorder.Watch(*display, platform->FirstDevice<sim::UpdateProviderDevice>());

  platform->Dispatch();
  // The application's status goes into the report and the summary but not into the exit status: a
  // failed update that was recorded properly still returns 0.
  const EFI_STATUS status = platform->StartImage("UpdateProgress");
  // Must run before the report is built, because it may add final.png to the list of screens.
  recorder.Finish();
  try {
    platform->SaveState();
  } catch (const sim::StateError& problem) {
    throw CommandError(1, problem.what());
  }

  nlohmann::json report = platform->Report();
  report["update"] = {{"status", sim::StatusName(status)}, {"screens", recorder.Written()}};
  WriteJsonFile(out / "report.json", report);
  if (!recorder.Error().empty()) throw CommandError(1, recorder.Error());

  std::printf("machine %s\n", machine.name.c_str());
  // The time is that of the simulated clock: 2500000000 ns prints as 2.50 s.
  std::printf("  UpdateProgress returned %s after %.2f s\n", sim::StatusName(status).c_str(),
              platform->Clock().NowNanoseconds() / 1e9);
  for (const std::string& file : recorder.Written()) std::printf("  screen %s\n", (out / file).string().c_str());
  std::printf("report: %s\n", (out / "report.json").string().c_str());
  return 0;
}

FWSIM_COMMAND(update, "run the firmware update progress screen and write its pages as PNG", kUsage, RunUpdate);

}  // namespace
}  // namespace fwsim
