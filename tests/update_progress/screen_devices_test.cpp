// The simulator's side of the update screen, held to what firmware does: block
// transfers and modes of the display, StringToImage's output flags, the Unifont reader,
// PNG screens, the scripted pointer and the update provider's description checks.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <unistd.h>

#include "sim/boot_services/boot_services.h"
#include "sim/console/text_console.h"
#include "sim/devices/graphics/framebuffer.h"
#include "sim/devices/graphics/graphics_device.h"
#include "sim/devices/graphics/png_file.h"
#include "sim/devices/input/pointer_device.h"
#include "sim/hii/font/hii_font_device.h"
#include "sim/hii/font/text_layout.h"
#include "sim/machine/machine_error.h"
#include "sim/platform/platform.h"
#include "tests/update_progress/update_machine.h"

namespace update_test {
namespace {

// The channels of a colour differ from one another, so a transfer that mixes up channels cannot
// pass as correct.
constexpr sim::Pixel kA = {1, 2, 3, 0};
constexpr sim::Pixel kB = {9, 8, 7, 0};
constexpr sim::Pixel kBlackPixel = {0, 0, 0, 0};

// Gives pixel i the low byte of i in its first channel and the next byte in its second, so up to
// 65536 pixels are all different. A pixel taken from the wrong row or column then shows up as a
// mismatch.
std::vector<sim::Pixel> Numbered(std::size_t count) {
  std::vector<sim::Pixel> pixels(count);
  for (std::size_t i = 0; i < count; ++i) pixels[i] = {static_cast<UINT8>(i), static_cast<UINT8>(i >> 8), 0, 0};
  return pixels;
}

TEST(FramebufferTest, TransfersStayOnTheScreenAndHonourTheRowLength) {
  sim::Framebuffer screen(16 * 8);
  screen.SetSize(16, 8);
  sim::Pixel fill = kA;
  // The sizes go just past the 16 x 8 screen: 10 + 7 = 17 columns, 7 + 2 = 9 rows, 6 + 3 = 9 rows,
  // and a source that starts at column 16.
  const struct {
    const char* name;
    std::uint32_t operation;
    UINTN sx, sy, dx, dy, w, h;
  } refused[] = {
      {"fill past the right edge", EfiBltVideoFill, 0, 0, 10, 0, 7, 1},
      {"fill past the bottom", EfiBltVideoFill, 0, 0, 0, 7, 1, 2},
      {"empty width", EfiBltVideoFill, 0, 0, 0, 0, 0, 1},
      {"read past the bottom", EfiBltVideoToBltBuffer, 0, 6, 0, 0, 1, 3},
      {"copy from off the screen", EfiBltVideoToVideo, 16, 0, 0, 0, 1, 1},
      {"unknown operation", EfiGraphicsOutputBltOperationMax, 0, 0, 0, 0, 1, 1},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(screen.Blt(&fill, c.operation, c.sx, c.sy, c.dx, c.dy, c.w, c.h, 0), EFI_INVALID_PARAMETER) << c.name;
  }
  // A transfer that does not fit is refused whole. Clipping it and drawing the rest would leave a
  // count here.
  EXPECT_EQ(screen.Counters().pixels_written, 0u);
  EXPECT_TRUE(SameColour(screen.At(15, 7), kBlackPixel)) << "a refused transfer drew";

  // A 3 x 2 piece from (1, 1) of a buffer with rows of 5 pixels, to (10, 4).
  std::vector<sim::Pixel> buffer = Numbered(5 * 3);
  // The row length is given in bytes, not pixels. With rows of 5 pixels, the pixel (x, y) of the
  // piece is number (1 + y) * 5 + 1 + x in the buffer.
  ASSERT_EQ(screen.Blt(buffer.data(), EfiBltBufferToVideo, 1, 1, 10, 4, 3, 2, 5 * sizeof(sim::Pixel)), EFI_SUCCESS);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 3; ++x)
      EXPECT_TRUE(SameColour(screen.At(10 + x, 4 + y), buffer[(1 + y) * 5 + 1 + x])) << x << "," << y;

  // Read it back into (2, 1) of another buffer with rows of 6 pixels.
  std::vector<sim::Pixel> back(6 * 3, kB);
  ASSERT_EQ(screen.Blt(back.data(), EfiBltVideoToBltBuffer, 10, 4, 2, 1, 3, 2, 6 * sizeof(sim::Pixel)), EFI_SUCCESS);
  // Entry 1 * 6 + 2 = 8 is the piece's top-left pixel and 2 * 6 + 4 = 16 its bottom-right one.
  // Entry 7, just left of the piece, must keep its old colour.
  EXPECT_TRUE(SameColour(back[1 * 6 + 2], buffer[1 * 5 + 1]));
  EXPECT_TRUE(SameColour(back[2 * 6 + 4], buffer[2 * 5 + 3]));
  EXPECT_TRUE(SameColour(back[1 * 6 + 1], kB)) << "written outside the rectangle";

  // Overlapping copy one pixel to the right.
  ASSERT_EQ(screen.Blt(&fill, EfiBltVideoToVideo, 10, 4, 11, 4, 3, 1, 0), EFI_SUCCESS);
  // Columns 10 to 12 move to 11 to 13. A plain copy from left to right would overwrite column 11
  // before reading it and smear the first pixel over all three, so column 13 must hold the
  // original third pixel.
  EXPECT_TRUE(SameColour(screen.At(11, 4), buffer[1 * 5 + 1]));
  EXPECT_TRUE(SameColour(screen.At(13, 4), buffer[1 * 5 + 3]));
}

// Has no default machine: a test calls Start() with its own devices before it uses Bs() or
// platform_.
class ScreenDevicesTest : public ::testing::Test {
 protected:
  // Takes the JSON array of devices and wraps it into a full machine description.
  void Start(const std::string& devices) {
    platform_ = std::make_unique<sim::Platform>(sim::ParseMachine(R"({"name": "devices", "devices": )" + devices + "}",
                                                                  "devices.json"));
  }
  EFI_BOOT_SERVICES* Bs() { return platform_->SystemTable()->BootServices; }
  std::unique_ptr<sim::Platform> platform_;
};

TEST_F(ScreenDevicesTest, ModesAreQueriedFromPoolAndSetModeClearsTheScreen) {
  Start(R"([{"kind": "graphics", "modes": ["640x480", "1024x768"]}])");
  auto* display = platform_->FirstDevice<sim::GraphicsDevice>();
  auto* gop = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(
      platform_->Boot().FindProtocol(platform_->SystemTable()->ConsoleOutHandle, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID));
  ASSERT_NE(gop, nullptr) << "not on the console output handle";
  EXPECT_EQ(gop->Mode->MaxMode, 2u);
  EXPECT_EQ(gop->Mode->Info->HorizontalResolution, 640u);

  UINTN size = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
  // Modes count from 0, so with two modes the number 2 is the first invalid one.
  EXPECT_EQ(gop->QueryMode(gop, 2, &size, &info), EFI_INVALID_PARAMETER);
  // The description is a pool allocation that passes to the caller, so the count rises by one
  // until FreePool() is called.
  const std::size_t leaks = platform_->Boot().Leaks().size();
  ASSERT_EQ(gop->QueryMode(gop, 1, &size, &info), EFI_SUCCESS);
  EXPECT_EQ(size, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION));
  EXPECT_EQ(info->VerticalResolution, 768u);
  EXPECT_EQ(platform_->Boot().Leaks().size(), leaks + 1);
  EXPECT_EQ(Bs()->FreePool(info), EFI_SUCCESS) << "the caller frees it with FreePool";

  sim::Pixel white = {255, 255, 255, 0};
  // Paints the old screen white, so that the black screen checked at the end must come from
  // SetMode() clearing it.
  ASSERT_EQ(gop->Blt(gop, &white, EfiBltVideoFill, 0, 0, 0, 0, 640, 480, 0), EFI_SUCCESS);
  // An unknown mode gets a different status here than from QueryMode().
  EXPECT_EQ(gop->SetMode(gop, 5), EFI_UNSUPPORTED);
  ASSERT_EQ(gop->SetMode(gop, 1), EFI_SUCCESS);
  EXPECT_EQ(gop->Mode->Mode, 1u);
  EXPECT_EQ(gop->Mode->Info->HorizontalResolution, 1024u);
  EXPECT_EQ(gop->Mode->Info->PixelsPerScanLine, 1024u);
  EXPECT_EQ(Frame::Of(display->Screen()).CountOther({0, 0, 1024, 768}, kBlackPixel), 0u);
}

struct LayoutCase {
  const char* name;
  const char16_t* text;
  EFI_HII_OUT_FLAGS flags;
  UINTN x, y, width, height;
  // The end index is inclusive: a row holding characters 0 and 1 ends at 1, not 2.
  std::vector<std::vector<UINTN>> rows;  // per row: start, end, width, visible height
};

// Lays out short texts and checks the rows against widths worked out by hand: 8 pixels for a
// narrow character, 16 for a wide one, 19 rows to a line. The wide case is 8 + 16 + 8 = 32.
TEST_F(ScreenDevicesTest, StringToImageFollowsTheOutputFlags) {
  std::string error;
  sim::SystemFont font(sim::Unifont::System(error));
  ASSERT_TRUE(error.empty()) << error;
  constexpr EFI_HII_OUT_FLAGS kClip = EFI_HII_OUT_FLAG_CLIP;
  // From x = 60 in a width of 80 there are 20 pixels. With this flag two whole characters are
  // kept, 16 pixels wide; with plain clipping the third is cut and the row is 20 wide. From x = 76
  // not even one character fits, and no row results.
  constexpr EFI_HII_OUT_FLAGS kCleanX = kClip | EFI_HII_OUT_FLAG_CLIP_CLEAN_X;
  // A line starting at y = 10 in a height of 19 has 9 visible rows. Plain clipping keeps those,
  // while this flag drops the whole line.
  constexpr EFI_HII_OUT_FLAGS kCleanY = kClip | EFI_HII_OUT_FLAG_CLIP_CLEAN_Y;
  // The indices count the characters of the string, also those that draw nothing: in "AB\r\nC" the
  // C has index 4, and a skipped character still lies inside its row. A replaced character takes 8
  // pixels, hence 24 against 16. The literals with \x01 are split because the B would otherwise be
  // read as another hex digit.
  const LayoutCase cases[] = {
      {"whole characters only", u"ABCDE", kCleanX, 60, 0, 80, 19, {{0, 1, 16, 19}}},
      {"last character cut", u"ABCDE", kClip, 60, 0, 80, 19, {{0, 2, 20, 19}}},
      {"row cut at the bottom", u"AB", kClip, 0, 10, 80, 19, {{0, 1, 16, 9}}},
      {"row left out at the bottom", u"AB", kCleanY, 0, 10, 80, 19, {}},
      {"no glyph skipped",
       u"A\x01"
       "B",
       kClip | EFI_HII_IGNORE_IF_NO_GLYPH,
       0,
       0,
       80,
       19,
       {{0, 2, 16, 19}}},
      {"no glyph replaced",
       u"A\x01"
       "B",
       kClip,
       0,
       0,
       80,
       19,
       {{0, 2, 24, 19}}},
      {"line break", u"AB\r\nC", kClip, 0, 0, 80, 40, {{0, 1, 16, 19}, {4, 4, 8, 19}}},
      {"line break ignored",
       u"AB\r\nC",
       kClip | EFI_HII_IGNORE_LINE_BREAK | EFI_HII_IGNORE_IF_NO_GLYPH,
       0,
       0,
       80,
       40,
       {{0, 4, 24, 19}}},
      {"wrapped", u"ABCD", EFI_HII_OUT_FLAG_WRAP, 0, 0, 24, 40, {{0, 2, 24, 19}, {3, 3, 8, 19}}},
      {"wide character", u"A\u4E00B", kClip, 0, 0, 80, 19, {{0, 2, 32, 19}}},
      {"nothing fits", u"AB", kCleanX, 76, 0, 80, 19, {}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const sim::TextLayout layout = sim::LayOutText(font, {c.text, c.flags, c.x, c.y, c.width, c.height});
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(layout.rows.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const sim::LaidOutRow& row = layout.rows[i];
      EXPECT_EQ((std::vector<UINTN>{row.start_index, row.end_index, row.width, row.visible_height}), c.rows[i])
          << "row " << i;
    }
  }
}

TEST_F(ScreenDevicesTest, StringToImageChecksItsArgumentsAndMakesImagesOnRequest) {
  Start(R"([{"kind": "graphics", "modes": ["320x200"]}, {"kind": "hii-font"}])");
  auto* font = platform_->FirstDevice<sim::HiiFontDevice>()->Protocol();
  // A null image asks StringToImage() to make one. Drawing directly to the screen needs an image
  // from the caller that names the screen, so the same null is refused with that flag.
  EFI_IMAGE_OUTPUT* image = nullptr;
  const struct {
    const char* name;
    EFI_HII_OUT_FLAGS flags;
    const CHAR16* text;
    EFI_IMAGE_OUTPUT** target;
  } refused[] = {
      {"no text", 0, nullptr, &image},
      {"no image pointer", 0, u"x", nullptr},
      {"screen without an image", EFI_HII_DIRECT_TO_SCREEN, u"x", &image},
      {"wrap with clean X", EFI_HII_OUT_FLAG_WRAP | EFI_HII_OUT_FLAG_CLIP_CLEAN_X, u"x", &image},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(font->StringToImage(font, c.flags, c.text, nullptr, c.target, 0, 0, nullptr, nullptr, nullptr),
              EFI_INVALID_PARAMETER)
        << c.name;
  }

  EFI_FONT_DISPLAY_INFO display = {};
  display.ForegroundColor = {0, 0, 255, 0};
  display.BackgroundColor = {0, 255, 0, 0};
  EFI_HII_ROW_INFO* rows = nullptr;
  UINTN row_count = 0;
  UINTN columns[3] = {};
  // Three characters give an image of 3 * 8 = 24 by 19 pixels. The last argument receives the left
  // edge of each character: 0, 8 and 16.
  ASSERT_EQ(font->StringToImage(font, 0, u"Hi!", &display, &image, 0, 0, &rows, &row_count, columns), EFI_SUCCESS);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width, 24);
  EXPECT_EQ(image->Height, 19);
  ASSERT_EQ(row_count, 1u);
  EXPECT_EQ(rows[0].LineHeight, 19u);
  EXPECT_EQ(rows[0].LineWidth, 24u);
  EXPECT_EQ((std::vector<UINTN>(columns, columns + 3)), (std::vector<UINTN>{0, 8, 16}));
  std::size_t ink = 0;
  for (std::size_t i = 0; i < 24u * 19; ++i) {
    const sim::Pixel& p = image->Image.Bitmap[i];
    ink += SameColour(p, display.ForegroundColor);
    // In this mode the background is painted too, so a pixel has one of the two colours and none
    // is left as allocated.
    EXPECT_TRUE(SameColour(p, display.ForegroundColor) || SameColour(p, display.BackgroundColor));
  }
  EXPECT_GT(ink, 20u);
  // The bitmap, the image and the row list are three separate pool allocations that the caller
  // frees. The bitmap goes first because its address is read from the image.
  EXPECT_EQ(Bs()->FreePool(image->Image.Bitmap), EFI_SUCCESS);
  EXPECT_EQ(Bs()->FreePool(image), EFI_SUCCESS);
  EXPECT_EQ(Bs()->FreePool(rows), EFI_SUCCESS);
}

TEST(UnifontTest, ReadsNarrowAndWideGlyphsAndNamesABadLine) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("update_screen_font." + std::to_string(getpid()) + ".hex");
  {
    // The stream lives in its own block so that the file is written out and closed before Load()
    // reads it.
    std::ofstream out(file);
    // Two hex digits make a row of a narrow glyph and four a row of a wide one, with 16 rows in
    // both: 32 digits against 64. The highest bit is the leftmost pixel, so 0x18 sets pixels 3 and
    // 4, and 0xFFFE leaves out pixel 15.
    out << "0041:0000000018242442427E424242420000\n"
        << "4E00:0000000000000000000000000000FFFE00000000000000000000000000000000\n";
  }
  std::string error;
  auto font = sim::Unifont::Load(file, error);
  ASSERT_TRUE(font.has_value()) << error;
  ASSERT_NE(font->Find(U'A'), nullptr);
  EXPECT_FALSE(font->Find(U'A')->wide);
  EXPECT_TRUE(font->Find(U'A')->Pixel(3, 4));  // row 4 is 0x18: pixels 3 and 4
  EXPECT_FALSE(font->Find(U'A')->Pixel(2, 4));
  EXPECT_TRUE(font->Find(0x4E00)->wide);
  EXPECT_TRUE(font->Find(0x4E00)->Pixel(14, 7));  // row 7 is 0xFFFE
  EXPECT_FALSE(font->Find(0x4E00)->Pixel(15, 7));
  EXPECT_EQ(font->Find(U'B'), nullptr);

  {
    std::ofstream out(file, std::ios::app);
    // Eight digits fit neither glyph width. One bad line makes the whole file fail, and the error
    // has to give its place, the third line.
    out << "0042:00001234\n";
  }
  EXPECT_FALSE(sim::Unifont::Load(file, error).has_value());
  EXPECT_NE(error.find(":3: not a glyph line"), std::string::npos) << error;
  std::filesystem::remove(file);
}

TEST(PngFileTest, ScreensAreWrittenWholeOrNotAtAll) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("update_screen_png." + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::vector<sim::Pixel> pixels(4 * 3, kA);
  // Number 5 in rows of 4 is pixel (1, 1). It is the odd one out in the picture, so swapped rows
  // and columns would be noticed.
  pixels[5] = {10, 20, 30, 1};
  // An empty string means success; otherwise the result is the error text.
  ASSERT_EQ(sim::WritePng(folder / "screen.png", pixels.data(), 4, 3), "");

  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (folder / "screen.png").c_str()));
  // The format must be set before PNG_IMAGE_SIZE is used, since the size depends on it.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  EXPECT_EQ(image.width, 4u);
  EXPECT_EQ(image.height, 3u);
  // Pixel 5 starts at byte 5 * 3 = 15. The screen stores blue first and the PNG red first, so 10,
  // 20, 30 comes out as 30, 20, 10, and the fourth byte is dropped.
  EXPECT_EQ((std::vector<int>{rgb[15], rgb[16], rgb[17]}), (std::vector<int>{30, 20, 10})) << "pixel (1, 1)";

  // A missing folder is an error and is not created on the way.
  EXPECT_NE(sim::WritePng(folder / "missing" / "screen.png", pixels.data(), 4, 3), "");
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  EXPECT_NE(sim::WritePng(folder / "empty.png", pixels.data(), 0, 3), "");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
  // Neither of the two failed writes may leave a partial or temporary file behind.
  EXPECT_EQ(left, std::vector<std::string>{"screen.png"});
  std::filesystem::remove_all(folder);
}

TEST_F(ScreenDevicesTest, PointerHandsOutOneEventPerPollAsTimeComes) {
  // The click has no wait of its own, so it falls due together with the move at 10 ms. The key
  // follows 30 ms later.
  Start(R"([{"kind": "pointer", "resolution": 4, "script": [
      {"wait_ms": 10, "move": [5, -3]}, {"click": "left"}, {"wait_ms": 30, "key": "enter"}]}])");
  auto* pointer = static_cast<EFI_SIMPLE_POINTER_PROTOCOL*>(
      platform_->Boot().FindProtocol(platform_->SystemTable()->ConsoleInHandle, EFI_SIMPLE_POINTER_PROTOCOL_GUID));
  ASSERT_NE(pointer, nullptr) << "not on the console input handle";
  EXPECT_EQ(pointer->Mode->ResolutionX, 4u);
  EFI_SIMPLE_POINTER_STATE state = {};
  // Converts milliseconds to the nanoseconds that AdvanceTime() counts. Time in the simulation
  // moves without real waiting.
  auto later = [&](std::uint64_t ms) { platform_->Boot().AdvanceTime(ms * 1000000); };

  EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY) << "the first poll starts the script's clock";
  later(10);
  ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);
  EXPECT_EQ(state.RelativeMovementX, 5);
  EXPECT_EQ(state.RelativeMovementY, -3);
  EXPECT_FALSE(state.LeftButton);
  // The click was already due at the poll before, but a poll hands out one event, so it arrives
  // now without time passing. Movement is relative to the last poll and is back to 0.
  ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);
  EXPECT_TRUE(state.LeftButton);
  EXPECT_EQ(state.RelativeMovementX, 0);
  ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);
  EXPECT_FALSE(state.LeftButton) << "a click releases the button on the next poll";
  EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY);
  EXPECT_EQ(platform_->Console().KeysLeft(), 0u);
  later(30);
  // The script feeds the console as well: the key appears among the console's waiting keys, while
  // the pointer has nothing to report.
  EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY) << "a key is no pointer event";
  EXPECT_EQ(platform_->Console().KeysLeft(), 1u);
}

TEST(ScreenDeviceDescriptionTest, BadEntriesNameTheirPlace) {
  const struct {
    const char* entry;
    // The path has to lead to the innermost wrong value: one malformed mode is reported as
    // modes/0, an empty list as modes itself. Mode 1 is wrong because a list of one mode has only
    // number 0.
    const char* where;
  } cases[] = {
      {R"({"kind": "graphics", "modes": ["1024*768"]})", "/devices/0/modes/0"},
      {R"({"kind": "graphics", "modes": []})", "/devices/0/modes"},
      {R"({"kind": "graphics", "modes": ["800x600"], "mode": 1})", "/devices/0/mode"},
      {R"({"kind": "graphics", "modes": ["800x600"], "protocol": "vga"})", "/devices/0/protocol"},
      {R"({"kind": "pointer", "script": [{"move": [1]}]})", "/devices/0/script/0/move"},
      {R"({"kind": "pointer", "script": [{"key": "nokey"}]})", "/devices/0/script/0/key"},
      {R"({"kind": "update-provider", "device_name": "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdef"})",
       "/devices/0/device_name"},
      {R"({"kind": "update-provider", "device_name": "EC", "status": "EFI_BAD"})", "/devices/0/status"},
  };
  for (const auto& c : cases) {
    const std::string machine = std::string(R"({"name": "bad", "devices": [)") + c.entry + "]}";
    try {
      // Parsing and building are both inside the try block, so it does not matter which of them
      // finds the error.
      sim::Platform platform(sim::ParseMachine(machine, "bad.json"));
      // Records the failure and goes on, so one accepted entry does not hide the results of the
      // others.
      ADD_FAILURE() << c.entry << " was accepted";
    } catch (const sim::MachineError& error) {
      EXPECT_EQ(error.JsonPath(), c.where) << error.what();
    }
  }
}

}  // namespace
}  // namespace update_test
