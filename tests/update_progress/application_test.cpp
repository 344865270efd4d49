// Whole runs of UpdateProgress on a simulated machine, once as the host-linked program
// and once as the UpdateProgress.efi image: the pages at 1024 x 768, the progress bar,
// the ways the completed page ends, the failures of start and update, and what the run
// leaves behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "sim/boot_services/boot_services.h"
#include "sim/console/text_console.h"
#include "sim/devices/graphics/graphics_device.h"
#include "sim/devices/update_provider/update_provider_device.h"
#include "sim/hii/font/hii_font_device.h"
#include "sim/pe/pe_image_provider.h"
#include "sim/platform/host_images.h"
#include "sim/platform/platform.h"
#include "tests/update_progress/update_machine.h"
#include "uefi/protocols/progress_report.h"
#include "update_progress/app_entry.h"
#include "update_progress/drawing/colours.h"

namespace update_test {
namespace {

// The constant exists for its initialiser, which registers the entry point before main runs, so
// that StartImage can find it by name in the host build.
const bool kRegistered =
    sim::RegisterHostImage("UpdateProgress", UpdateProgressEntryPoint, sim::ImageKind::Application);

// Host starts the entry point linked into the test program. Image starts the same name from the
// .efi file, through the PE image provider that Start adds.
enum class Build { Host, Image };

// The quoted name is an environment variable, the unquoted one a path set at compile time. The
// variable wins whenever it exists, even if it is empty.
std::filesystem::path ImagesDir() {
  const char* dir = std::getenv("SELVANE_EFI_DIR");
  return dir != nullptr ? dir : SELVANE_EFI_DIR;
}

// One run and what the screen showed along the way.
struct UpdateRun {
  std::unique_ptr<sim::Platform> platform;
  EFI_STATUS status = EFI_NOT_STARTED;
  std::vector<Frame> pages;                     // each page as it was captured
  std::optional<Frame> progress_page;           // when the update started
  std::map<std::uint32_t, Frame> after_report;  // after each progress report
  std::optional<Frame> last_frame;              // just before the mode was restored
  // Taken just before the image starts and subtracted in NewLeaks, so that allocations made while
  // setting up the machine are not blamed on the application.
  std::size_t leaks_before = 0;

  // These device lookups give null when the machine was built without the device, as several
  // failure rows do. Check the pointer before use in such tests.
  sim::GraphicsDevice* Display() const { return platform->FirstDevice<sim::GraphicsDevice>(); }
  sim::UpdateProviderDevice* Provider() const { return platform->FirstDevice<sim::UpdateProviderDevice>(); }
  sim::HiiFontDevice* Font() const { return platform->FirstDevice<sim::HiiFontDevice>(); }
  std::u16string Console() const { return platform->Console().Transcript(); }
  // Compares whole strings, so a text drawn with anything added does not count. A machine without
  // a font device has drawn nothing, and the answer is false.
  bool Drew(const std::u16string& text) const {
    if (Font() == nullptr) return false;
    for (const auto& render : Font()->Renders())
      if (render.text == text) return true;
    return false;
  }
  // Gives the earliest drawing of the text. Unlike Drew it does not check for a missing font
  // device, so use it only on machines that have one.
  const sim::HiiFontDevice::Rendered* FindText(const std::u16string& text) const {
    for (const auto& render : Font()->Renders())
      if (render.text == text) return &render;
    return nullptr;
  }
  // This is the simulated clock, not real time, which lets the tests hold run times to a hundredth
  // of a second.
  double Seconds() const { return platform->Clock().NowNanoseconds() / 1e9; }
  std::size_t NewLeaks() const { return platform->Boot().Leaks().size() - leaks_before; }
};

class UpdateRunTest : public ::testing::TestWithParam<Build> {
 protected:
  // `during` runs at the start of the update, with the progress page on the screen.
  UpdateRun Start(const UpdateMachine& machine, std::function<void(sim::Platform&)> before = {},
                  std::function<void(sim::Platform&)> during = {}) {
    UpdateRun run;
    sim::PlatformOptions options;
    if (GetParam() == Build::Image) {
      options.images_dir = ImagesDir();
      EXPECT_TRUE(std::filesystem::exists(options.images_dir / "UpdateProgress.efi"))
          << options.images_dir << " has no UpdateProgress.efi; build the firmware images first";
    }
    run.platform = std::make_unique<sim::Platform>(machine.Build(), options);
    sim::Platform& platform = *run.platform;
    if (GetParam() == Build::Image) platform.Boot().AddImageProvider(sim::MakePeImageProvider());
    if (auto* display = run.Display()) {
      display->SetObserver([&run](sim::FrameEvent event, const sim::Framebuffer& screen) {
        if (event == sim::FrameEvent::ScreenCaptured) run.pages.push_back(Frame::Of(screen));
        if (event == sim::FrameEvent::BeforeModeChange && !run.pages.empty()) run.last_frame = Frame::Of(screen);
      });
    }
    if (auto* provider = run.Provider()) {
      provider->SetObserver([&run, &platform, during](sim::ProviderEvent event, std::uint32_t percent) {
        const sim::Framebuffer& screen = run.Display()->Screen();
        if (event == sim::ProviderEvent::UpdateStarted) {
          run.progress_page = Frame::Of(screen);
          if (during) during(platform);
        }
        if (event == sim::ProviderEvent::ProgressReported) run.after_report[percent] = Frame::Of(screen);
      });
    }
    if (before) before(platform);
    run.leaks_before = platform.Boot().Leaks().size();
    run.status = platform.StartImage("UpdateProgress");
    return run;
  }

  // An Enter key is already waiting, so the completed page ends at once instead of after its full
  // wait.
  static UpdateMachine Standard() {
    UpdateMachine machine;
    machine.keys = {"enter"};
    return machine;
  }
};

// Its address is what the test for an existing protocol needs. It accepts any percentage and draws
// nothing.
EFI_STATUS EFIAPI StandInReport(UINT32) { return EFI_SUCCESS; }

constexpr std::uint32_t kW = 1024;
constexpr std::uint32_t kH = 768;
constexpr double kUpdateSeconds = 0.3;  // three reports, 100 ms each

// Text to the right of the strip is centred on the remaining area: 150 + 874 / 2 = 587. A text
// line is 19 pixels high, so the title at double size spans rows 20 to 57.
TEST_P(UpdateRunTest, ProgressPageIsLaidOutFor1024By768) {
  UpdateRun run = Start(Standard());
  ASSERT_EQ(run.status, EFI_SUCCESS);
  ASSERT_TRUE(run.progress_page.has_value());
  const Frame& page = *run.progress_page;
  ASSERT_EQ(page.width, kW);
  ASSERT_EQ(page.height, kH);

  // The strip: 150 x 768 of the logo's first colour, the logo over its top.
  EXPECT_EQ(page.CountOther({0, 150, 150, kH - 150}, kBarBlue), 0u);
  EXPECT_TRUE(SameColour(page.At(0, 0), kBarBlue));
  EXPECT_EQ(page.CountOther({150, 0, 1, kH}, kWhite), 0u) << "the strip is wider than the logo";

  // The title: double size, centred on x = 587 from y = 20.
  const auto title = page.Bounds({150, 0, kW - 150, 100}, kBlack);
  ASSERT_TRUE(title.has_value());
  // Bounds measures the pixels in the given colour, not the character cells, so blank columns at
  // either end can shift the centre slightly. That is why six pixels of tolerance are allowed.
  EXPECT_NEAR(title->x + title->width / 2.0, 587.0, 6.0);
  EXPECT_GE(title->y, 20u);
  EXPECT_LE(title->y + title->height, 58u);

  // The message from (170, 334), the red warning from (170, 434).
  const auto message = page.Bounds({150, 300, kW - 150, 60}, kBlack);
  ASSERT_TRUE(message.has_value());
  EXPECT_GE(message->x, 170u);
  EXPECT_LT(message->x, 178u);
  EXPECT_GE(message->y, 334u);
  EXPECT_LE(message->y + message->height, 334u + 19);
  EXPECT_TRUE(run.Drew(u"Embedded Controller is updating. The update will take a few minutes to complete."));
  const auto warning = page.Bounds({150, 400, kW - 150, 60}, kRed);
  ASSERT_TRUE(warning.has_value());
  EXPECT_GE(warning->x, 170u);
  EXPECT_GE(warning->y, 434u);
  EXPECT_LE(warning->y + warning->height, 434u + 19);

  // The empty bar: exactly 300 x 25 of track from (512, 582).
  EXPECT_EQ(page.CountOther({512, 582, 300, 25}, kTrack), 0u);
  // The four points lie directly outside the bar on the left, right, top and bottom: 512 - 1, 512
  // + 300, 582 - 1 and 582 + 25.
  for (auto [x, y] : {std::pair{511u, 582u}, {812u, 582u}, {512u, 581u}, {512u, 607u}})
    EXPECT_FALSE(SameColour(page.At(x, y), kTrack)) << x << "," << y;
  EXPECT_EQ(run.pages.size(), 3u) << "initializing, progress and completed pages";
}

TEST_P(UpdateRunTest, EachReportFillsThreePixelsPerPercentAndRewritesItsLines) {
  UpdateMachine machine = Standard();
  (*machine.provider)["progress"] = {0, 42, 100, 150};
  UpdateRun run = Start(machine);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  const struct {
    std::uint32_t percent;
    std::uint32_t blue;
    const char16_t* text;
  } cases[] = {{0, 0, u"Progress   0%"},
               {42, 126, u"Progress  42%"},
               {100, 300, u"Progress 100%"},
               {150, 300, u"Progress 100%"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    ASSERT_EQ(run.after_report.count(c.percent), 1u);
    const Frame& frame = run.after_report.at(c.percent);
    EXPECT_EQ(frame.CountOther({512, 582, c.blue, 25}, kBarBlue), 0u);
    EXPECT_EQ(frame.CountOther({512 + c.blue, 582, 300 - c.blue, 25}, kTrack), 0u);
    EXPECT_FALSE(SameColour(frame.At(812, 590), kBarBlue)) << "the bar ran past its track";
    EXPECT_TRUE(run.Drew(c.text));
  }
  for (const auto& call : run.Provider()->ProgressCalls()) EXPECT_EQ(call.status, EFI_SUCCESS) << call.percent;

  const auto* percentage = run.FindText(u"Progress  42%");
  ASSERT_NE(percentage, nullptr);
  EXPECT_EQ(percentage->x, 392u);
  EXPECT_EQ(percentage->y, 584u);
  const auto* label = run.FindText(u"Write device firmware Image");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->x, 170u);
  EXPECT_EQ(label->y, 484u);
}

TEST_P(UpdateRunTest, ReportsTouchOnlyTheBarAndItsTwoLines) {
  UpdateMachine machine = Standard();
  (*machine.provider)["progress"] = {10};
  UpdateRun run = Start(machine);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  const Frame& before = *run.progress_page;
  const Frame& after = run.after_report.at(10);
  // The areas allowed to change are the label line and the percentage line, each to the right edge
  // of the screen, and the 30 pixels that 10 percent fills. Text drawn at a new place, or a report
  // that redraws more, needs this list changed too.
  const Rect touched[] = {{170, 484, kW - 170, 19}, {392, 584, kW - 392, 19}, {512, 582, 30, 25}};
  std::size_t changed_elsewhere = 0;
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      bool inside = false;
      for (const Rect& r : touched) inside |= x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      if (!inside && !SameColour(before.At(x, y), after.At(x, y))) ++changed_elsewhere;
    }
  }
  EXPECT_EQ(changed_elsewhere, 0u);
}

TEST_P(UpdateRunTest, CompletedPageShowsTheButtonAndThePointer) {
  UpdateRun run = Start(Standard());
  ASSERT_EQ(run.status, EFI_SUCCESS);
  ASSERT_TRUE(run.last_frame.has_value());
  const Frame& page = *run.last_frame;
  EXPECT_TRUE(run.Drew(u"The platform device firmware update is completed."));
  // The button covers 174 x 30 pixels from (500, 668), centred on 587. Its label lies between
  // these two bands, which must therefore be plain grey.
  EXPECT_EQ(page.CountOther({500, 668, 174, 6}, kGrey), 0u);
  EXPECT_EQ(page.CountOther({500, 694, 174, 4}, kGrey), 0u);
  EXPECT_TRUE(SameColour(page.At(499, 680), kWhite));
  EXPECT_TRUE(SameColour(page.At(674, 680), kWhite));
  const auto label = page.Bounds({500, 668, 174, 30}, kWhite);
  ASSERT_TRUE(label.has_value());
  EXPECT_NEAR(label->x + label->width / 2.0, 587.0, 6.0);
  EXPECT_GE(label->y, 675u);
  const auto notices = page.Bounds({150, 400, kW - 150, 100}, kRed);
  ASSERT_TRUE(notices.has_value());
  EXPECT_GE(notices->y, 434u);
  // There are two red lines on this page, the second 20 pixels below the first, so the last one
  // ends by 454 + 19.
  EXPECT_LE(notices->y + notices->height, 454u + 19);
  // The arrow's tip at the centre of the screen, white inside its outline.
  EXPECT_TRUE(SameColour(page.At(512, 384), kBlack));
  EXPECT_TRUE(SameColour(page.At(513, 388), kWhite));
  // The captured page under it has no pointer.
  EXPECT_FALSE(SameColour(run.pages.back().At(513, 388), kBlack));
}

// One way to leave the completed page, or input that must not leave it. With times_out set, the
// page has to run its full wait and still return success.
struct EndCase {
  const char* name;
  std::vector<std::string> keys;
  nlohmann::json script;
  bool times_out;
};

TEST_P(UpdateRunTest, CompletedPageEndsByEnterByClickOrAfterAThousandPasses) {
  const nlohmann::json to_button = {{{"wait_ms", 20}, {"move", {0, 300}}}, {{"wait_ms", 20}, {"click", "left"}}};
  const nlohmann::json outside = {{{"wait_ms", 20}, {"move", {-400, 0}}}, {{"wait_ms", 20}, {"click", "left"}}};
  const EndCase cases[] = {
      {"enter", {"enter"}, nlohmann::json::array(), false},
      {"click on the button", {}, to_button, false},
      {"enter typed later", {}, {{{"wait_ms", 1000}, {"key", "enter"}}}, false},
      {"no input", {}, nlohmann::json::array(), true},
      {"click outside the button", {}, outside, true},
      {"keys no control uses",
       {"up", "down", "left", "right", "backspace", "f5", "esc", "a"},
       nlohmann::json::array(),
       true},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateMachine machine;
    machine.keys = c.keys;
    machine.script = c.script;
    UpdateRun run = Start(machine);
    EXPECT_EQ(run.status, EFI_SUCCESS);
    const auto stalls = run.platform->Stats().calls["BootServices.Stall"];
    if (c.times_out) {
      EXPECT_EQ(stalls, 1000u);
      EXPECT_NEAR(run.Seconds(), kUpdateSeconds + 5.0, 0.01);
    } else {
      EXPECT_LT(stalls, 1000u);
      EXPECT_LT(run.Seconds(), kUpdateSeconds + 2.0);
    }
    EXPECT_EQ(run.platform->Console().KeysLeft(), 0u) << "every key was read";
  }
}

// The arrow's tip must stay on a real pixel, which makes 1023 and 767 the largest coordinates. A
// move past the right edge alone leaves the row at 384, so each axis is limited separately.
TEST_P(UpdateRunTest, PointerStopsAtTheScreenEdges) {
  const struct {
    const char* name;
    int dx, dy;
    std::uint32_t x, y;
  } cases[] = {{"past the bottom-right corner", 100000, 100000, kW - 1, kH - 1},
               {"past the top-left corner", -100000, -100000, 0, 0},
               {"past the right edge", 5000, 0, kW - 1, kH / 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateMachine machine;
    // Enter follows the move in the script, so the last frame shows the pointer already at its new
    // place. The movement is far larger than the screen in order to reach the limit.
    machine.script = {{{"wait_ms", 10}, {"move", {c.dx, c.dy}}}, {{"wait_ms", 10}, {"key", "enter"}}};
    UpdateRun run = Start(machine);
    ASSERT_EQ(run.status, EFI_SUCCESS);
    ASSERT_TRUE(run.last_frame.has_value());
    const Frame& frame = *run.last_frame;
    EXPECT_TRUE(SameColour(frame.At(c.x, c.y), kBlack)) << "no arrow tip at " << c.x << "," << c.y;
    // The old position shows the page again.
    EXPECT_TRUE(SameColour(frame.At(513, 388), run.pages.back().At(513, 388)));
  }
}

// The rows fall into two groups. When something needed is missing, the console message appears and
// no page is drawn. When the provider fails, the initializing page has been drawn and the message
// does not appear. In both the status is passed on to the caller.
struct FailureCase {
  const char* name;
  std::function<void(UpdateMachine&)> change;
  EFI_STATUS status;
  bool message;  // "Locate required protocols failed" on the console
  bool drawn;    // the initializing page was drawn
};

TEST_P(UpdateRunTest, MissingProtocolsAndProviderFailuresEndTheRun) {
  const FailureCase cases[] = {
      {"no update provider", [](UpdateMachine& m) { m.provider.reset(); }, EFI_NOT_FOUND, true, false},
      {"no graphics output", [](UpdateMachine& m) { m.display = ""; }, EFI_UNSUPPORTED, true, false},
      {"UGA draw only", [](UpdateMachine& m) { m.display = "uga"; }, EFI_UNSUPPORTED, true, false},
      {"no pointer", [](UpdateMachine& m) { m.pointer = ""; }, EFI_NOT_FOUND, true, false},
      {"no font", [](UpdateMachine& m) { m.font = false; }, EFI_NOT_FOUND, true, false},
      {"device name refused", [](UpdateMachine& m) { (*m.provider)["name_status"] = "EFI_DEVICE_ERROR"; },
       EFI_DEVICE_ERROR, false, true},
      {"update failed", [](UpdateMachine& m) { (*m.provider)["status"] = "EFI_ABORTED"; }, EFI_ABORTED, false, true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row changes a fresh standard machine, so one failure cannot carry over into the next.
    UpdateMachine machine = Standard();
    c.change(machine);
    UpdateRun run = Start(machine);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.Console().find(u"Locate required protocols failed\r\n") != std::u16string::npos, c.message);
    EXPECT_EQ(!run.pages.empty(), c.drawn);
    EXPECT_FALSE(run.Drew(u"The platform device firmware update is completed."));
    // Whichever way the run ends, its progress protocol must be gone, since an interface left
    // installed would point into an image that has finished.
    EXPECT_TRUE(run.platform->Boot().FindHandles(PROGRESS_REPORT_PROTOCOL_GUID).empty());
    EXPECT_EQ(run.NewLeaks(), 0u);
    // Some rows have no display at all, and the rows that draw nothing are not checked for a
    // restored mode.
    if (auto* display = run.Display(); display != nullptr && c.drawn) {
      EXPECT_EQ(display->CurrentMode(), 0u) << "mode restored";
    }
  }
}

// A status other than the one in the failure table shows that the provider's own code is handed
// back. The update must not begin for a device whose name could not be read.
TEST_P(UpdateRunTest, RefusedDeviceNameSkipsTheUpdate) {
  UpdateMachine machine = Standard();
  (*machine.provider)["name_status"] = "EFI_NOT_READY";
  UpdateRun run = Start(machine);
  EXPECT_EQ(run.status, EFI_NOT_READY);
  EXPECT_EQ(run.Provider()->UpdateCalls(), 0u);
}

// The console message is checked along with the status, so that a search which succeeds only after
// reporting a failure would be noticed.
TEST_P(UpdateRunTest, PointerOnAHandleOfItsOwnIsFound) {
  UpdateMachine machine = Standard();
  machine.pointer = "own";
  UpdateRun run = Start(machine);
  EXPECT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(run.Console().find(u"Locate required protocols failed"), std::u16string::npos);
}

TEST_P(UpdateRunTest, BackBufferOrLogoThatCannotBeAllocatedEndsWithUnsupported) {
  // The back buffer is the first allocation after the mode switch to 1024 x 768, the
  // logo's expansion the second.
  for (std::uint64_t nth : {1u, 2u}) {
    SCOPED_TRACE(nth == 1 ? "back buffer" : "logo");
    UpdateRun run = Start(Standard(), [nth](sim::Platform& platform) {
      platform.FirstDevice<sim::GraphicsDevice>()->SetObserver([&platform, nth](sim::FrameEvent event,
                                                                                const sim::Framebuffer&) {
        if (event == sim::FrameEvent::BeforeModeChange && platform.Boot().Memory().injected_failures == 0)
          platform.Boot().InjectAllocationFault({sim::Allocation::Kind::Pool, nth, false});
      });
    });
    EXPECT_EQ(run.status, EFI_UNSUPPORTED);
    EXPECT_EQ(run.platform->Boot().Memory().injected_failures, 1u);
    EXPECT_EQ(run.Provider()->NameCalls(), 0u);
    EXPECT_EQ(run.Display()->CurrentMode(), 0u) << "mode restored";
    EXPECT_TRUE(run.platform->Boot().FindHandles(PROGRESS_REPORT_PROTOCOL_GUID).empty());
    EXPECT_EQ(run.NewLeaks(), 0u);
  }
}

// FNV-1a of the logo's 150 x 150 pixels as the application drew them when it carried the
// logo unpacked: the packed logo must expand to exactly those pixels.
std::uint64_t LogoHash(const Frame& page) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::uint32_t y = 0; y < 150; ++y) {
    for (std::uint32_t x = 0; x < 150; ++x) {
      const sim::Pixel& pixel = page.At(x, y);
      for (std::uint8_t byte : {pixel.Blue, pixel.Green, pixel.Red, pixel.Reserved})
        hash = (hash ^ byte) * 0x100000001b3ULL;
    }
  }
  return hash;
}

TEST_P(UpdateRunTest, TheLogoIsDrawnPixelForPixelOnEveryPage) {
  UpdateRun run = Start(Standard());
  ASSERT_EQ(run.status, EFI_SUCCESS);
  ASSERT_FALSE(run.pages.empty());
  for (const Frame& page : run.pages) EXPECT_EQ(LogoHash(page), 0xf1405b389ecb1e3dULL);
}

TEST_P(UpdateRunTest, RunRestoresTheModeAndLeavesNothingBehind) {
  UpdateRun run = Start(Standard());
  ASSERT_EQ(run.status, EFI_SUCCESS);
  // Exactly two changes are allowed: to mode 1, in which the pages are drawn, and back to mode 0.
  EXPECT_EQ(run.Display()->ModeChanges(), (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(run.Display()->CurrentMode(), 0u);
  EXPECT_TRUE(run.platform->Boot().FindHandles(PROGRESS_REPORT_PROTOCOL_GUID).empty());
  EXPECT_TRUE(run.platform->Console().Output()->Mode->CursorVisible);
  EXPECT_EQ(run.NewLeaks(), 0u);
}

// The callback looks the protocol up through the boot services, as a separate driver would, while
// the update is under way. 77 percent must fill 77 * 3 = 231 pixels.
TEST_P(UpdateRunTest, OtherCodeReportsProgressThroughTheProtocol) {
  EFI_STATUS reported = EFI_NOT_STARTED;
  std::optional<Frame> after;
  UpdateRun run = Start(Standard(), {}, [&](sim::Platform& platform) {
    void* interface = nullptr;
    // A failed ASSERT leaves only this callback, not the test. `reported` then keeps
    // EFI_NOT_STARTED, and the check after the run fails as well.
    ASSERT_EQ(platform.SystemTable()->BootServices->LocateProtocol(&PROGRESS_REPORT_PROTOCOL_GUID, nullptr, &interface),
              EFI_SUCCESS);
    reported = static_cast<ProgressReportProtocol*>(interface)->ReportProgress(77);
    // The screen is captured at once, because the provider's own reports follow and would redraw
    // the bar.
    after = Frame::Of(platform.FirstDevice<sim::GraphicsDevice>()->Screen());
  });
  ASSERT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(reported, EFI_SUCCESS);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->CountOther({512, 582, 231, 25}, kBarBlue), 0u);
  EXPECT_TRUE(SameColour(after->At(512 + 231, 590), kTrack));
}

TEST_P(UpdateRunTest, AnExistingProgressReportProtocolIsLeftInPlace) {
  static ProgressReportProtocol stand_in = {StandInReport};
  std::size_t during = 0;
  UpdateRun run = Start(
      Standard(),
      [](sim::Platform& platform) {
        ASSERT_NE(platform.Boot().InstallOnNewHandle(PROGRESS_REPORT_PROTOCOL_GUID, &stand_in), nullptr);
      },
      [&during](sim::Platform& platform) {
        during = platform.Boot().FindHandles(PROGRESS_REPORT_PROTOCOL_GUID).size();
      });
  ASSERT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(during, 1u) << "the application installed a second instance";
  const auto handles = run.platform->Boot().FindHandles(PROGRESS_REPORT_PROTOCOL_GUID);
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(run.platform->Boot().FindProtocol(handles[0], PROGRESS_REPORT_PROTOCOL_GUID), &stand_in);
}

TEST_P(UpdateRunTest, DeviceNameWithoutTerminatorIsReadNoFurtherThanItsBuffer) {
  UpdateMachine machine = Standard();
  // Forty characters fill the name without leaving room for a terminator. The application keeps 39
  // of them and drops the final d, and the text that follows must join on directly with no stray
  // characters between.
  const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
  (*machine.provider)["device_name"] = forty;
  UpdateRun run = Start(machine);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  const std::u16string kept(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abc");
  EXPECT_TRUE(run.Drew(kept + u" is updating. The update will take a few minutes to complete."));
}

// The suffix names the build in each test's full name, so one build can be selected with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Builds, UpdateRunTest, ::testing::Values(Build::Host, Build::Image),
                         [](const auto& info) { return info.param == Build::Host ? "Host" : "Image"; });

}  // namespace
}  // namespace update_test
