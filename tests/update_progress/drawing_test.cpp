// The drawing toolkit on a simulated 1024 x 768 display with the HII system font:
// alignment, percent signs, double-size text, the pointer's transparency, mode choice,
// controls, the UGA path and the refusals.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "sim/boot_services/boot_services.h"
#include "sim/devices/graphics/graphics_device.h"
#include "sim/hii/font/hii_font_device.h"
#include "sim/platform/platform.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "tests/update_progress/update_machine.h"
#include "update_progress/drawing/blits.h"
#include "update_progress/drawing/colours.h"
#include "update_progress/drawing/controls.h"
#include "update_progress/drawing/pointer.h"
#include "update_progress/drawing/render_string.h"
#include "update_progress/drawing/screen_mode.h"
#include "update_progress/drawing/text.h"
#include "update_progress/images/images.h"

namespace update_test {
namespace {

// Edges and clip widths in the tests are worked out from these two, so they must equal the mode
// that OneMode() offers.
constexpr std::uint32_t kW = 1024;
constexpr std::uint32_t kH = 768;

// Builds a simulated machine and fills the ScreenContext by hand, so a test can call one drawing
// function without running a whole update. screen_ holds plain pointers: back_ and logo_ own the
// two images, platform_ owns the devices, and the controls are released through ClearControls().
class DrawingTest : public ::testing::Test {
 protected:
  // A test that needs another machine calls Start() again, which replaces this one.
  void SetUp() override { Start(OneMode()); }

  static UpdateMachine OneMode() {
    UpdateMachine machine;
    machine.modes = {"1024x768"};
    return machine;
  }

  // Replaces the whole machine. The images are released before the platform goes, because they
  // come from the pool of the platform that was running when they were allocated. The context is
  // emptied first so that it keeps no pointer into the old machine.
  void Start(const UpdateMachine& machine) {
    screen_ = {};
    back_.Reset();
    logo_.Reset();
    platform_.reset();
    platform_ = std::make_unique<sim::Platform>(machine.Build());
    // Has to come before the first allocation or drawing call. A function such as RenderStringAt()
    // is given no context, so it can reach the firmware only through what is set up here.
    SupportInitialize(platform_->SystemTable());
    display_ = platform_->FirstDevice<sim::GraphicsDevice>();
    font_ = platform_->FirstDevice<sim::HiiFontDevice>();
    // On a UGA machine Graphics stays null, and that is how the drawing code is led to its other
    // path.
    if (display_ != nullptr && machine.display == "gop") {
      screen_.Graphics = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(
          platform_->Boot().FindProtocol(display_->Handle(), EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID));
    }
    if (font_ != nullptr) screen_.Font = font_->Protocol();
    // The back buffer takes the size of the mode the display starts in. It is not resized if a
    // test changes the mode later.
    if (display_ != nullptr) {
      back_.Reset(AllocateRawImage(display_->Screen().Width(), display_->Screen().Height()));
      screen_.BackBuffer = back_.Get();
    }
    screen_.PointerImage = gUpdatePointer.Image();
    logo_.Reset(ExpandUpdateLogo());
    screen_.Logo = logo_.Get();
    // Gives the tests a known page to look for ink on. Without Graphics the step is left out, so a
    // UGA screen keeps its starting pixels. A failed ASSERT here leaves Start() but not a test
    // body that called it.
    if (screen_.Graphics != nullptr) {
      ASSERT_EQ(PaintBackground(&screen_), EFI_SUCCESS);
    }
  }

  // Controls go first, while the context and the platform they were allocated on still exist. The
  // platform goes last, after the images from its pool.
  void TearDown() override {
    (void)ClearControls(&screen_);  // teardown
    back_.Reset();
    logo_.Reset();
    platform_.reset();
  }

  // Tests take a new frame after drawing more, as the pointer test does between its two positions.
  Frame Screen() const { return Frame::Of(display_->Screen()); }
  // The string here is what reached the font protocol, after all formatting. At least one text
  // must have been rendered before the call, since back() on an empty list is undefined.
  const sim::HiiFontDevice::Rendered& LastText() const { return font_->Renders().back(); }
  // The fixture's own images are live allocations too, so tests compare this count before and
  // after a step and do not expect zero.
  std::size_t Leaks() const { return platform_->Boot().Leaks().size(); }

  // Declared before the two images, so it is destroyed after them even if TearDown() did not run.
  std::unique_ptr<sim::Platform> platform_;
  sim::GraphicsDevice* display_ = nullptr;
  sim::HiiFontDevice* font_ = nullptr;
  PoolPtr<RawImage> back_;
  PoolPtr<RawImage> logo_;
  ScreenContext screen_{};
};

// expected_left is the column where the first character cell starts, after alignment and after the
// limit at the left edge. The ink itself may begin a little further right.
struct AlignmentCase {
  const char* name;
  UINTN x;
  TextAlignment alignment;
  const char16_t* text;
  UINTN expected_left;
};

// Four characters are 32 pixels wide: right alignment at 500 starts at 500 - 32 = 468, centring at
// 500 - 16 = 484. Thirty characters are 240 wide, so centring at 100 would start at -20. The
// positions are unsigned, so such a start has to become 0 and must not wrap to a huge column.
TEST_F(DrawingTest, TextIsPlacedByItsAlignmentAtEightPixelsPerCharacter) {
  const char16_t* thirty = u"abcdefghijklmnopqrstuvwxyz0123";
  const AlignmentCase cases[] = {
      {"left edge", 500, TextAlignment::Left, u"abcd", 500},
      {"right edge", 500, TextAlignment::Right, u"abcd", 468},
      {"centre", 500, TextAlignment::Centre, u"abcd", 484},
      {"centre left of the text's half width", 100, TextAlignment::Centre, thirty, 0},
      {"right edge left of the text's width", 20, TextAlignment::Right, u"abcd", 0},
  };
  for (const AlignmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DrawText(&screen_, c.x, 300, &kBlack, &kWhite, c.alignment, u"%s", c.text), EFI_SUCCESS);
    EXPECT_EQ(LastText().x, c.expected_left);
    EXPECT_EQ(LastText().text, c.text);
    // 19 rows are the height of one line of the font. The first glyph may have blank columns on
    // its left, so the ink is accepted anywhere in the first 8-pixel cell.
    const auto ink = Screen().Bounds({0, 300, kW, 19}, kBlack);
    ASSERT_TRUE(ink.has_value());
    EXPECT_GE(ink->x, c.expected_left);
    EXPECT_LT(ink->x, c.expected_left + 8);
    // Wipes the text, or the ink of this case would be found again by the next one on the same
    // rows.
    ASSERT_EQ(PaintBackground(&screen_), EFI_SUCCESS);
  }
}

TEST_F(DrawingTest, PercentSignsSurviveTheSecondFormatting) {
  // The text passes through a formatter twice, so a percent sign left by the first pass has to be
  // doubled before the second. The width in %3d turns 42 into " 42", hence the two spaces in the
  // expected text.
  EXPECT_EQ(DrawText(&screen_, 392, 584, &kBlack, &kWhite, TextAlignment::Left, u"Progress %3d%%", 42), EFI_SUCCESS);
  EXPECT_EQ(LastText().text, u"Progress  42%");
  // A %d that arrives inside an argument is plain text. Read as a directive in the second pass, it
  // would fetch an argument that was not supplied.
  EXPECT_EQ(DrawText(&screen_, 10, 10, &kBlack, &kWhite, TextAlignment::Left, u"%s", u"100% of %d"), EFI_SUCCESS);
  EXPECT_EQ(LastText().text, u"100% of %d");
  // A line of percent signs that fills the format buffer doubles without overflowing.
  std::u16string percents(2047, u'%');
  // Even the 320 characters that remain need 2560 pixels on a 1024-pixel screen, so the call
  // reports clipping.
  EXPECT_EQ(DrawText(&screen_, 0, 10, &kBlack, &kWhite, TextAlignment::Left, u"%s", percents.c_str()),
            EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(LastText().text, std::u16string(320, u'%')) << "formatted once more into 320 characters";
}

TEST_F(DrawingTest, ClippedTextReportsOutOfResources) {
  // From column 1000 there are 24 pixels left, room for three of the ten characters. The font
  // still gets the whole string and the part that fits is drawn, so this status does not mean an
  // empty screen.
  EXPECT_EQ(DrawText(&screen_, 1000, 100, &kBlack, &kWhite, TextAlignment::Left, u"0123456789"), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(LastText().text, u"0123456789");
  const auto ink = Screen().Bounds({0, 100, kW, 19}, kBlack);
  ASSERT_TRUE(ink.has_value());
  EXPECT_GE(ink->x, 1000u);
  // Three characters need exactly the 24 pixels that remain, so the limit itself still counts as
  // fitting.
  EXPECT_EQ(DrawText(&screen_, 1000, 200, &kBlack, &kWhite, TextAlignment::Left, u"012"), EFI_SUCCESS);
}

// Draws one text in both sizes and compares them pixel by pixel: the pixel at (c, r) of the normal
// text must fill the 2 x 2 block at (2c, 2r) of the large one. After formatting the text is "Hg%",
// three characters, which gives the 24 columns of the loop.
TEST_F(DrawingTest, LargeTextDoublesEveryPixel) {
  ASSERT_EQ(DrawText(&screen_, 40, 300, &kBlack, &kWhite, TextAlignment::Left, u"Hg%%"), EFI_SUCCESS);
  ASSERT_EQ(DrawLargeText(&screen_, 40, 400, &kBlack, &kWhite, TextAlignment::Left, u"Hg%%"), EFI_SUCCESS);
  const Frame frame = Screen();
  std::size_t ink = 0;
  for (std::uint32_t r = 0; r < 19; ++r) {
    for (std::uint32_t c = 0; c < 24; ++c) {
      const sim::Pixel& normal = frame.At(40 + c, 300 + r);
      ink += SameColour(normal, kBlack);
      for (std::uint32_t dy = 0; dy < 2; ++dy)
        for (std::uint32_t dx = 0; dx < 2; ++dx)
          ASSERT_TRUE(SameColour(frame.At(40 + 2 * c + dx, 400 + 2 * r + dy), normal)) << "row " << r << " col " << c;
    }
  }
  // Two blank areas would also match each other, so the comparison proves something only if the
  // normal text left ink.
  EXPECT_GT(ink, 40u) << "the text left no ink";
}

TEST_F(DrawingTest, LargeTextIsCentredAtSixteenPixelsPerCharacter) {
  ASSERT_EQ(DrawLargeText(&screen_, 587, 20, &kBlack, &kWhite, TextAlignment::Centre,
                          u"Device Firmware Update Progress"),
            EFI_SUCCESS);
  const auto ink = Screen().Bounds({0, 0, kW, 100}, kBlack);
  ASSERT_TRUE(ink.has_value());
  // 31 characters: 496 pixels from x = 587 - 248 = 339, rows 20 to 57.
  EXPECT_GE(ink->x, 339u);
  // The outer glyphs may have blank columns, which are doubled along with the rest. Four pixels
  // allow for two such columns on either side.
  EXPECT_LE(ink->x, 339u + 4);
  EXPECT_LE(ink->x + ink->width, 339u + 496);
  EXPECT_GE(ink->x + ink->width, 339u + 496 - 4);
  EXPECT_GE(ink->y, 20u);
  // A line of 19 rows becomes 38 when doubled.
  EXPECT_LE(ink->y + ink->height, 20u + 38);
}

TEST_F(DrawingTest, LargeTextWiderThanHalfTheScreenIsCutThere) {
  const std::u16string forty(40, u'W');  // 640 pixels doubled, half the screen is 512
  // The cut falls after 512 / 16 = 32 characters. Unlike DrawText() on a clipped line, the call
  // reports success.
  ASSERT_EQ(DrawLargeText(&screen_, 0, 100, &kBlack, &kWhite, TextAlignment::Left, u"%s", forty.c_str()), EFI_SUCCESS);
  const Frame frame = Screen();
  const auto ink = frame.Bounds({0, 100, kW, 38}, kBlack);
  ASSERT_TRUE(ink.has_value());
  EXPECT_LE(ink->x + ink->width, 512u);
  // Together with the limit above, this shows that the text runs up to the cut and does not stop
  // early.
  EXPECT_GE(ink->x + ink->width, 500u);
  EXPECT_EQ(frame.CountOther({512, 100, kW - 512, 38}, kWhite), 0u) << "drawn past the cut";
  EXPECT_EQ(frame.CountOther({0, 138, kW, 40}, kWhite), 0u) << "wrapped into the rows below";
}

// Uses two page colours to tell the sources apart. The page is captured in the first and then
// painted over in the second, so a transparent pointer pixel showing the first colour must come
// from the back buffer and not from the live screen.
TEST_F(DrawingTest, PointerShowsTheCapturedPageThroughItsTransparentPixels) {
  constexpr ScreenPixel kCaptured = {0, 0, 200, 0};
  constexpr ScreenPixel kLater = {200, 0, 0, 0};
  ASSERT_EQ(FillRectangle(&screen_, 0, 0, kW, kH, &kCaptured), EFI_SUCCESS);
  ASSERT_EQ(CaptureScreen(&screen_), EFI_SUCCESS);
  ASSERT_EQ(FillRectangle(&screen_, 0, 0, kW, kH, &kLater), EFI_SUCCESS);

  // Bottom-right corner: one column of the arrow is left, its outline column.
  screen_.PointerX = kW - 1;
  // The arrow fits in height but not in width, so the drawing has to be cut at the right edge. A
  // full-width transfer would be refused by the display.
  screen_.PointerY = kH - kPointerHeight;
  ASSERT_EQ(DrawPointer(&screen_), EFI_SUCCESS);
  Frame frame = Screen();
  for (std::uint32_t row = 0; row < kPointerHeight; ++row) {
    const sim::Pixel& shown = frame.At(kW - 1, kH - kPointerHeight + row);
    const bool outline = row <= 16;  // the arrow's left edge; rows 17 and 18 are outside it
    EXPECT_TRUE(SameColour(shown, outline ? kBlack : kCaptured)) << "row " << row << ": " << Describe(shown);
  }
  EXPECT_EQ(frame.CountOther({kW - 2, kH - kPointerHeight, 1, kPointerHeight}, kLater), 0u);

  // Inside the screen: the tip's neighbour is outside the arrow, its fill is white.
  screen_.PointerX = 100;
  screen_.PointerY = 100;
  ASSERT_EQ(DrawPointer(&screen_), EFI_SUCCESS);
  frame = Screen();
  EXPECT_TRUE(SameColour(frame.At(100, 100), kBlack));
  EXPECT_TRUE(SameColour(frame.At(101, 100), kCaptured));
  EXPECT_TRUE(SameColour(frame.At(101, 103), kWhite));
  EXPECT_TRUE(SameColour(frame.At(112, 100), kLater)) << "drawn wider than the arrow";
}

// mode_changes lists the mode numbers that were set, in order. An empty list means that the
// display was left alone, which also holds when the right mode was already active.
struct ModeCase {
  const char* name;
  std::vector<std::string> modes;
  unsigned initial;
  EFI_STATUS status;
  std::vector<std::uint32_t> mode_changes;
};

TEST_F(DrawingTest, SelectScreenModePicksTheFirst1024By768Mode) {
  const ModeCase cases[] = {
      {"switches to it", {"800x600", "1024x768", "1280x1024"}, 0, EFI_SUCCESS, {1}},
      {"already there", {"800x600", "1024x768"}, 1, EFI_SUCCESS, {}},
      {"first of two", {"640x480", "1024x768", "1024x768"}, 0, EFI_SUCCESS, {1}},
      {"none offered", {"800x600", "1280x1024"}, 1, EFI_NOT_FOUND, {}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateMachine machine;
    machine.modes = c.modes;
    machine.initial_mode = c.initial;
    Start(machine);
    // Counted after Start(), whose images are still allocated. Each mode query returns a
    // description from the pool, and SelectScreenMode() has to free those of rejected modes as
    // well as the chosen one.
    const std::size_t leaks = Leaks();
    EXPECT_EQ(SelectScreenMode(screen_.Graphics), c.status);
    EXPECT_EQ(display_->ModeChanges(), c.mode_changes);
    EXPECT_EQ(Leaks(), leaks) << "a mode description was not freed";
  }
}

TEST_F(DrawingTest, ButtonsJoinTheListAndClearControlsFreesThem) {
  const std::size_t leaks = Leaks();
  EXPECT_EQ(ClearControls(&screen_), EFI_SUCCESS) << "empty list";
  ASSERT_EQ(AddButton(&screen_, 500, 668, 174), EFI_SUCCESS);
  ASSERT_EQ(AddButton(&screen_, 100, 100, 200), EFI_SUCCESS);
  ASSERT_NE(screen_.Controls, nullptr);
  // This reference points into the list, so it must not be used after the ClearControls() call
  // below.
  const ScreenControl& first = *screen_.Controls;
  EXPECT_EQ(first.X, 500u);
  EXPECT_EQ(first.Y, 668u);
  EXPECT_EQ(first.Width, 174u);
  EXPECT_EQ(first.Height, 30u);
  EXPECT_EQ(first.KeyBits, KeyBit::Enter);
  EXPECT_EQ(first.HoverHandler, nullptr);
  ASSERT_NE(first.ClickHandler, nullptr);
  ASSERT_NE(first.Next, nullptr) << "added in order";
  EXPECT_EQ(first.Next->X, 100u);

  const Frame frame = Screen();
  // The top six rows lie above the label and have to be plain grey. The white ink looked for next
  // is the label on the same face.
  EXPECT_EQ(frame.CountOther({500, 668, 174, 6}, kGrey), 0u);
  EXPECT_TRUE(frame.Bounds({500, 668, 174, 30}, kWhite).has_value()) << "no label";
  // Columns 499 and 674 are the first ones outside the button, as 500 + 174 = 674.
  EXPECT_TRUE(SameColour(frame.At(499, 668), kWhite));
  EXPECT_TRUE(SameColour(frame.At(674, 668), kWhite));

  // Cleared first, so that the 1 checked afterwards can only come from the handler.
  screen_.ExitRequested = 0;
  first.ClickHandler(&screen_, screen_.Controls, 510, 670);
  EXPECT_EQ(screen_.ExitRequested, 1);

  EXPECT_EQ(ClearControls(&screen_), EFI_SUCCESS);
  EXPECT_EQ(screen_.Controls, nullptr);
  EXPECT_EQ(Leaks(), leaks);
}

TEST_F(DrawingTest, ButtonThatCannotBeDrawnLeavesNoControl) {
  const std::size_t leaks = Leaks();
  // The button would end at column 1174, beyond the 1024 of the screen. The failed drawing must
  // leave neither a list entry nor an allocation behind.
  EXPECT_EQ(AddButton(&screen_, 1000, 100, 174), EFI_INVALID_PARAMETER);
  EXPECT_EQ(screen_.Controls, nullptr);
  EXPECT_EQ(Leaks(), leaks);
}

// The far edges count as inside: 500 + 174 = 674 and 668 + 30 = 698. The area that takes clicks is
// therefore one column and one row larger than the face that AddButton() paints.
TEST_F(DrawingTest, ControlsIncludeBothEdges) {
  const ScreenControl button = {500, 668, 174, 30, nullptr, nullptr, 0, nullptr};
  struct {
    UINT64 x, y;
    bool inside;
  } const cases[] = {{500, 668, true},  {674, 698, true},  {587, 680, true}, {499, 668, false},
                     {675, 668, false}, {500, 667, false}, {500, 699, false}};
  for (const auto& c : cases) EXPECT_EQ(ControlContains(button, c.x, c.y), c.inside) << c.x << "," << c.y;
}

// The calls are kept as lambdas so that one loop can run them. They capture locals by reference,
// which works because the table does not outlive the test.
TEST_F(DrawingTest, InvalidArgumentsAreRefused) {
  ScreenContext* none = nullptr;
  const struct {
    const char* name;
    std::function<EFI_STATUS()> call;
  } cases[] = {
      {"PaintBackground without context", [&] { return PaintBackground(none); }},
      {"FillRectangle without context", [&] { return FillRectangle(none, 0, 0, 1, 1, &kBlack); }},
      {"FillRectangle without colour", [&] { return FillRectangle(&screen_, 0, 0, 1, 1, nullptr); }},
      {"DrawImage without image", [&] { return DrawImage(&screen_, 0, 0, nullptr); }},
      {"CaptureScreen without context", [&] { return CaptureScreen(none); }},
      {"DrawPointer without context", [&] { return DrawPointer(none); }},
      {"DrawText without context", [&] { return DrawText(none, 0, 0, &kBlack, &kWhite, TextAlignment::Left, u"x"); }},
      {"DrawText without colour",
       [&] { return DrawText(&screen_, 0, 0, nullptr, &kWhite, TextAlignment::Left, u"x"); }},
      {"DrawText without format",
       [&] { return DrawText(&screen_, 0, 0, &kBlack, &kWhite, TextAlignment::Left, nullptr); }},
      {"DrawLargeText without context",
       [&] { return DrawLargeText(none, 0, 0, &kBlack, &kWhite, TextAlignment::Left, u"x"); }},
      {"DrawLargeText without colour",
       [&] { return DrawLargeText(&screen_, 0, 0, &kBlack, nullptr, TextAlignment::Left, u"x"); }},
      {"AddButton without context", [&] { return AddButton(none, 0, 0, 10); }},
      {"ClearControls without context", [&] { return ClearControls(none); }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), EFI_INVALID_PARAMETER) << c.name;
  // The simulated display refuses a transfer of zero width, so FillRectangle() must settle this
  // case before it gets there. A progress bar at the start has no width yet.
  EXPECT_EQ(FillRectangle(&screen_, 10, 10, 0, 25, &kBarBlue), EFI_SUCCESS) << "an empty bar draws nothing";
}

TEST_F(DrawingTest, TextReachesAUgaOnlyScreen) {
  UpdateMachine machine = OneMode();
  machine.display = "uga";
  // Replaces the machine from SetUp(). With no Graphics in the context the page is not painted, so
  // all pixels start as zero.
  Start(machine);
  EXPECT_EQ(DrawText(&screen_, 200, 100, &kRed, &kWhite, TextAlignment::Left, u"Warning"), EFI_SUCCESS);
  const Frame frame = Screen();
  const auto ink = frame.Bounds({0, 0, kW, kH}, kRed);
  ASSERT_TRUE(ink.has_value());
  EXPECT_GE(ink->x, 200u);
  // "Warning" has 7 characters of 8 pixels, and one line is 19 rows high, which gives the limits
  // here and below.
  EXPECT_LE(ink->x + ink->width, 200u + 7 * 8);
  EXPECT_GE(ink->y, 100u);
  EXPECT_LE(ink->y + ink->height, 119u);
  // The font drew into an image in memory, which was then copied to the display.
  EXPECT_FALSE(font_->Renders().back().to_screen);
  // Only the row's area was copied: the rest of the screen is as the display started.
  EXPECT_EQ(frame.CountOther({0, 0, kW, 100}, {0, 0, 0, 0}), 0u);
}

TEST_F(DrawingTest, NothingIsDrawnWithoutAScreenOrAFont) {
  UpdateMachine no_font = OneMode();
  no_font.font = false;
  Start(no_font);
  // The function has no context to check and finds the font and display itself. Zero is its answer
  // when either is missing.
  EXPECT_EQ(RenderStringAt(0, 0, &kBlack, &kWhite, u"text"), 0u);

  UpdateMachine no_display = OneMode();
  no_display.display = "";
  Start(no_display);
  EXPECT_EQ(RenderStringAt(0, 0, &kBlack, &kWhite, u"text"), 0u);
  // With no display the font is not even asked to render. Start() made a new font device, so the
  // record holds nothing from before.
  EXPECT_TRUE(font_->Renders().empty());
}

}  // namespace
}  // namespace update_test
