#include "sim/console/screen_image.h"

#include <algorithm>
#include <vector>

#include "sim/console/text_console.h"
#include "sim/devices/graphics/png_file.h"
#include "sim/hii/font/system_font.h"

namespace sim {
namespace {

// The sixteen text colours of the simple text output protocol.
constexpr std::uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x98}, {0x00, 0x98, 0x00}, {0x00, 0x98, 0x98},
    {0x98, 0x00, 0x00}, {0x98, 0x00, 0x98}, {0x98, 0x98, 0x00}, {0xC0, 0xC0, 0xC0},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// The picture as 4-bit colour indices, two pixels to a byte (the left one in the high
// half). Cells start on even pixel columns, so a cell's pixels fill whole bytes.
class IndexedPicture {
 public:
  IndexedPicture(std::uint32_t width, std::uint32_t height)
      : width_(width), stride_((std::size_t{width} + 1) / 2), pixels_(stride_ * height, 0) {}
  std::uint8_t* Row(std::size_t y) { return &pixels_[y * stride_]; }
  std::uint32_t Width() const { return width_; }
  std::vector<std::uint8_t> Take() { return std::move(pixels_); }

 private:
  std::uint32_t width_;
  std::size_t stride_;
  std::vector<std::uint8_t> pixels_;
};

// One glyph (or the background) at pixel column `left` of text row `row`, in `cells`
// character cells, cut at the picture's right edge.
void PaintCell(IndexedPicture& picture, const UnifontGlyph* glyph, std::uint32_t left, std::size_t row, unsigned cells,
               std::uint32_t attribute) {
  const std::uint8_t foreground = attribute & 0x0F, background = (attribute >> 4) & 0x07;
  // The byte of two pixels, by their two glyph bits (left bit first).
  const std::uint8_t pairs[4] = {
      static_cast<std::uint8_t>(background << 4 | background), static_cast<std::uint8_t>(background << 4 | foreground),
      static_cast<std::uint8_t>(foreground << 4 | background), static_cast<std::uint8_t>(foreground << 4 | foreground)};
  const unsigned width = std::min<unsigned>(cells * kNarrowWidth, picture.Width() - left);
  const unsigned glyph_width = glyph != nullptr ? SystemFont::Width(*glyph) : 0;
  // The glyph's pixels beyond its own width stay background.
  const std::uint16_t mask = static_cast<std::uint16_t>(glyph_width >= 16 ? 0xFFFF : 0xFFFF << (16 - glyph_width));
  for (unsigned y = 0; y < kCellHeight; ++y) {
    std::uint8_t* out = picture.Row(row * kCellHeight + y) + left / 2;
    const bool inside = glyph != nullptr && y >= kGlyphTop && y < kGlyphTop + 16;
    const std::uint16_t bits = inside ? static_cast<std::uint16_t>(glyph->rows[y - kGlyphTop] & mask) : 0;
    for (unsigned x = 0; x < width; x += 2) out[x / 2] = pairs[(bits >> (14 - x)) & 3];
  }
}

}  // namespace

std::string WriteConsolePng(const TextConsole& console, const std::filesystem::path& path) {
  std::string error;
  auto glyphs = Unifont::System(error);
  if (glyphs == nullptr) return error;
  const SystemFont font(glyphs);
  const std::size_t columns = console.Columns(), rows = console.Rows();
  IndexedPicture picture(static_cast<std::uint32_t>(columns * kNarrowWidth),
                         static_cast<std::uint32_t>(rows * kCellHeight));
  for (std::size_t row = 0; row < rows; ++row) {
    // The row as its text line reads: a wide glyph takes two cells and moves the rest of
    // the row along; what passes the right edge is cut there.
    std::uint32_t left = 0;
    for (std::size_t column = 0; column < columns && left < picture.Width(); ++column) {
      const UnifontGlyph* glyph = font.Glyph(console.CharacterAt(column, row));
      const unsigned cells = glyph != nullptr && glyph->wide ? 2 : 1;
      PaintCell(picture, glyph, left, row, cells, console.AttributeAt(column, row));
      left += cells * kNarrowWidth;
    }
  }
  Pixel palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = Pixel{kPalette[i][2], kPalette[i][1], kPalette[i][0], 0};
  return WritePalettePng(path, picture.Take(), palette, picture.Width(),
                         static_cast<std::uint32_t>(rows * kCellHeight));
}

}  // namespace sim
