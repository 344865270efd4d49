// The HII system font of the simulated platform: Unifont glyphs in the 8 x 19 cell
// (16 x 19 for wide characters) that UEFI fixes for its system font.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/hii/font/unifont.h"
#include "uefi/protocols/hii_font.h"

namespace sim {

inline constexpr unsigned kCellHeight = EFI_GLYPH_HEIGHT;  // 19
inline constexpr unsigned kNarrowWidth = EFI_GLYPH_WIDTH;  // 8
inline constexpr unsigned kWideWidth = 2 * EFI_GLYPH_WIDTH;
// The 16 Unifont rows sit 2 rows below the top of the cell; the baseline is 3 rows
// above its bottom.
inline constexpr unsigned kGlyphTop = 2;
inline constexpr unsigned kBaselineOffset = 3;

class SystemFont {
 public:
  explicit SystemFont(std::shared_ptr<const Unifont> glyphs) : glyphs_(std::move(glyphs)) {}

  // The glyph of a character, or null: control characters and characters Unifont lacks
  // have none.
  const UnifontGlyph* Glyph(CHAR16 character) const;
  // Drawn for a character without a glyph when the caller does not skip it.
  const UnifontGlyph* Replacement() const;

  static unsigned Width(const UnifontGlyph& glyph) { return glyph.wide ? kWideWidth : kNarrowWidth; }
  // Whether pixel (x, y) of the character cell is set (foreground).
  static bool CellPixel(const UnifontGlyph& glyph, unsigned x, unsigned y) {
    return y >= kGlyphTop && y < kGlyphTop + 16 && glyph.Pixel(x, y - kGlyphTop);
  }

 private:
  std::shared_ptr<const Unifont> glyphs_;
};

}  // namespace sim
