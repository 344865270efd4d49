// Places the characters of a string in rows of system font cells the way StringToImage
// does: line breaks, wrapping, clipping at the image edges and characters without a
// glyph, each as the output flags ask; and paints the rows.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "sim/hii/font/system_font.h"

namespace sim {

inline constexpr UINTN kNotDisplayed = std::numeric_limits<UINTN>::max();

struct TextLayoutRequest {
  const CHAR16* text;
  EFI_HII_OUT_FLAGS flags;
  UINTN x;  // where the first character's cell starts, in the image
  UINTN y;
  UINTN image_width;
  UINTN image_height;
};

struct PlacedGlyph {
  const UnifontGlyph* glyph;
  UINTN x;                 // left edge in the image
  unsigned visible_width;  // less than the cell when clipped
};

struct LaidOutRow {
  UINTN start_index;  // first character of the row
  UINTN end_index;    // last character displayed
  UINTN y;            // top edge in the image
  unsigned visible_height;
  UINTN width;  // pixels from the request's x to the right edge of the last glyph
  std::vector<PlacedGlyph> glyphs;
};

struct TextLayout {
  std::vector<LaidOutRow> rows;  // rows with at least one character displayed
  std::vector<UINTN> columns;    // per character: left edge in the image, or kNotDisplayed
  std::uint64_t replaced = 0;    // characters drawn with the replacement glyph
  std::uint64_t skipped = 0;     // characters without a glyph left out
};

TextLayout LayOutText(const SystemFont& font, const TextLayoutRequest& request);

// Paints one row into `target`, whose rows are `stride` pixels long and whose pixel
// (0, 0) stands for image position (origin_x, origin_y). Background pixels are left
// alone when `transparent`.
void PaintRow(const LaidOutRow& row, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* target, UINTN stride, UINTN origin_x,
              UINTN origin_y, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& foreground,
              const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& background, bool transparent);

}  // namespace sim
