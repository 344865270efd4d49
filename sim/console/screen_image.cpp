#include "sim/console/screen_image.h"

#include <vector>

#include "sim/console/text_console.h"
#include "sim/devices/graphics/png_file.h"
#include "sim/hii/font/system_font.h"
#include "sim/machine/config_node.h"

namespace sim {
namespace {

// The sixteen text colours of the simple text output protocol.
constexpr std::uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x98}, {0x00, 0x98, 0x00}, {0x00, 0x98, 0x98},
    {0x98, 0x00, 0x00}, {0x98, 0x00, 0x98}, {0x98, 0x98, 0x00}, {0xC0, 0xC0, 0xC0},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

Pixel Colour(unsigned index) {
  const auto& rgb = kPalette[index & 0x0F];
  return Pixel{rgb[2], rgb[1], rgb[0], 0};
}

}  // namespace

std::string WriteConsolePng(const TextConsole& console, const std::filesystem::path& path) {
  std::string error;
  auto glyphs = Unifont::System(error);
  if (glyphs == nullptr) return error;
  const SystemFont font(glyphs);
  const std::size_t columns = console.Columns(), rows = console.Rows();
  const std::uint32_t width = static_cast<std::uint32_t>(columns * kNarrowWidth);
  const std::uint32_t height = static_cast<std::uint32_t>(rows * kCellHeight);
  std::vector<Pixel> pixels(std::size_t{width} * height);
  const auto lines = console.ScreenLines();
  for (std::size_t row = 0; row < rows; ++row) {
    std::u16string text = row < lines.size() ? Utf8ToUtf16(lines[row]).value_or(u"") : u"";
    text.resize(columns, u' ');
    for (std::size_t column = 0; column < columns; ++column) {
      const std::uint32_t attribute = console.AttributeAt(column, row);
      const Pixel foreground = Colour(attribute & 0x0F), background = Colour((attribute >> 4) & 0x07);
      const UnifontGlyph* glyph = font.Glyph(text[column]);
      for (unsigned y = 0; y < kCellHeight; ++y)
        for (unsigned x = 0; x < kNarrowWidth; ++x) {
          const bool set = glyph != nullptr && x < SystemFont::Width(*glyph) && SystemFont::CellPixel(*glyph, x, y);
          pixels[(row * kCellHeight + y) * width + column * kNarrowWidth + x] = set ? foreground : background;
        }
    }
  }
  return WritePng(path, pixels.data(), width, height);
}

}  // namespace sim
