// The console's PNG screens: every pixel of a browser screen (title, body, selection,
// popup colours) as the cell's glyph and colours give it, as the RGB pictures drawn cell
// by cell showed it before the pictures were written with a palette; and a wide glyph
// over two cells, as the screen's text line reads: "中" takes cells 0 and 1 and the "A"
// after it starts on cell 2.
#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/console/screen_image.h"
#include "sim/console/text_console.h"
#include "sim/hii/browser/renderer.h"
#include "sim/hii/font/system_font.h"
#include "sim/platform/platform.h"

namespace {

struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<png_byte> rgb;
  bool Lit(std::uint32_t x, std::uint32_t y) const { return rgb[(std::size_t{y} * width + x) * 3] == 0xFF; }
};

Picture Read(const std::filesystem::path& file) {
  Picture picture;
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return picture;
  image.format = PNG_FORMAT_RGB;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return picture;
  picture.width = image.width;
  picture.height = image.height;
  return picture;
}

// The sixteen text colours, red-green-blue.
constexpr std::uint8_t kColours[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x98}, {0x00, 0x98, 0x00}, {0x00, 0x98, 0x98},
    {0x98, 0x00, 0x00}, {0x98, 0x00, 0x98}, {0x98, 0x98, 0x00}, {0xC0, 0xC0, 0xC0},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

TEST(ScreenImage, EveryPixelOfABrowserScreenIsItsCellsGlyphInItsColours) {
  sim::Platform platform(sim::ParseMachine(R"({"devices": []})", "test.json"));
  sim::Screen screen;
  screen.title = u"Set COM Attributes";
  screen.lines = {{u"Set COM Baud Rate", u"<115200>", true, true},
                  {u"Set COM Data Bits", u"<8>", true},
                  {u"Grayed", u"", false, false, true}};
  screen.help = u"Set COM Baud Rate";
  screen.key_help = {u"\u2191\u2193=Move Selection  Enter=Select Entry  Esc=Exit Form"};
  screen.popup = sim::Popup{u"Set COM Baud Rate", {u"115200", u"57600"}, 1};
  sim::DrawScreen(platform.Console().Output(), screen);
  const auto file = std::filesystem::temp_directory_path() / ("screen_image_test." + std::to_string(getpid()) + ".png");
  ASSERT_EQ(sim::WriteConsolePng(platform.Console(), file), "");
  const Picture picture = Read(file);
  std::filesystem::remove(file);
  ASSERT_EQ(picture.width, 80u * 8);
  std::string error;
  const sim::SystemFont font(sim::Unifont::System(error));
  std::size_t wrong = 0;
  const sim::TextConsole& console = platform.Console();
  for (std::size_t row = 0; row < console.Rows(); ++row)
    for (std::size_t column = 0; column < console.Columns(); ++column) {
      const std::uint32_t attribute = console.AttributeAt(column, row);
      const sim::UnifontGlyph* glyph = font.Glyph(console.CharacterAt(column, row));
      for (unsigned y = 0; y < sim::kCellHeight; ++y)
        for (unsigned x = 0; x < sim::kNarrowWidth; ++x) {
          const bool set = glyph != nullptr && sim::SystemFont::CellPixel(*glyph, x, y);
          const std::uint8_t* colour = kColours[set ? attribute & 0x0F : (attribute >> 4) & 0x07];
          const std::size_t at = ((row * sim::kCellHeight + y) * picture.width + column * sim::kNarrowWidth + x) * 3;
          if (picture.rgb[at] != colour[0] || picture.rgb[at + 1] != colour[1] || picture.rgb[at + 2] != colour[2])
            ++wrong;
        }
    }
  EXPECT_EQ(wrong, 0u) << "pixels that differ from their cell's glyph and colours";
}

TEST(ScreenImage, AWideGlyphTakesTwoCellsAndTheNextCharacterFollowsIt) {
  sim::Platform platform(sim::ParseMachine(R"({"devices": []})", "test.json"));
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = platform.Console().Output();
  out->SetAttribute(out, 0x0F);  // white on black
  out->OutputString(out, const_cast<CHAR16*>(u"\u4E2DA"));
  const auto file = std::filesystem::temp_directory_path() / ("screen_image_test." + std::to_string(getpid()) + ".png");
  ASSERT_EQ(sim::WriteConsolePng(platform.Console(), file), "");
  const Picture picture = Read(file);
  std::filesystem::remove(file);
  ASSERT_EQ(picture.width, 80u * 8);
  ASSERT_EQ(picture.height, 25u * 19);

  std::string error;
  const auto font = sim::Unifont::System(error);
  ASSERT_NE(font, nullptr) << error;
  const sim::UnifontGlyph* wide = font->Find(0x4E2D);
  const sim::UnifontGlyph* letter = font->Find(u'A');
  ASSERT_TRUE(wide != nullptr && wide->wide && letter != nullptr);
  // Every pixel of the first four cells: the wide glyph over 16 columns, then "A" in
  // cell 2, then an empty cell.
  int wrong = 0;
  for (unsigned y = 0; y < sim::kCellHeight; ++y)
    for (unsigned x = 0; x < 32; ++x) {
      bool expected = false;
      if (x < 16) expected = sim::SystemFont::CellPixel(*wide, x, y);
      else if (x < 24) expected = sim::SystemFont::CellPixel(*letter, x - 16, y);
      if (picture.Lit(x, y) != expected) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << "pixels that differ from the glyphs";
}

}  // namespace
