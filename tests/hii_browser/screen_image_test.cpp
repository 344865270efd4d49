// The console's PNG screens draw a wide glyph over two cells, as the screen's text line
// reads: "中" takes cells 0 and 1 and the "A" after it starts on cell 2, each pixel in
// the glyph's own pattern.
#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/console/screen_image.h"
#include "sim/console/text_console.h"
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
