/*
 * Turns a string into rows of positioned glyphs and paints such rows into a pixel buffer.
 * LayOutText walks the string once and drives a RowBuilder, which owns the current row, its y
 * position and the cursor; each row goes through Open, Place and Close. Once Open returns false
 * the image is full downwards and the layout ends with the rows stored so far.
 */
#include "sim/hii/font/text_layout.h"

namespace sim {
namespace {

bool IsLineBreak(CHAR16 c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

class RowBuilder {
 public:
  RowBuilder(const TextLayoutRequest& request, TextLayout& layout)
      : request_(request), layout_(layout), y_(request.y) {}

  // Opens the row that starts with character `index`; false when no further row fits.
  bool Open(UINTN index) {
    if (!first_) y_ += kCellHeight;
    first_ = false;
    if (y_ >= request_.image_height) return false;
    const UINTN room = request_.image_height - y_;
    // With an image 30 high and text at y 5, the second row starts at 24 and has 6 pixels left:
    // clean Y drops it, otherwise it is 6 high.
    if (room < kCellHeight && (request_.flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_Y)) return false;
    row_ = LaidOutRow{index, 0, y_, static_cast<unsigned>(room < kCellHeight ? room : kCellHeight), 0, {}};
    cursor_ = request_.x;
    blocked_ = false;
    return true;
  }

  void Close() {
    // A row without glyphs is not stored, yet the next Open still moves down a cell, so blank
    // lines keep their height.
    if (!row_.glyphs.empty()) layout_.rows.push_back(std::move(row_));
    row_ = {};
  }

  bool Blocked() const { return blocked_; }
  bool AtRowStart() const { return cursor_ == request_.x; }

  enum class Fit { Whole, Part, None };
  Fit Fits(unsigned width) const {
    if (cursor_ >= request_.image_width) return Fit::None;
    if (request_.image_width - cursor_ >= width) return Fit::Whole;
    return (request_.flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_X) ? Fit::None : Fit::Part;
  }

  void Place(UINTN index, const UnifontGlyph* glyph, unsigned width) {
    // Fits must not have answered None, or this subtraction could wrap around.
    const UINTN room = request_.image_width - cursor_;
    const unsigned visible = room < width ? static_cast<unsigned>(room) : width;
    row_.glyphs.push_back({glyph, cursor_, visible});
    row_.end_index = index;
    layout_.columns[index] = cursor_;
    cursor_ += visible;
    row_.width = cursor_ - request_.x;
    if (visible < width) blocked_ = true;
  }

  void Block() { blocked_ = true; }

 private:
  const TextLayoutRequest& request_;
  TextLayout& layout_;
  LaidOutRow row_{};
  UINTN y_;
  UINTN cursor_ = 0;
  bool first_ = true;
  bool blocked_ = false;
};

}  // namespace

TextLayout LayOutText(const SystemFont& font, const TextLayoutRequest& request) {
  TextLayout layout;
  UINTN length = 0;
  while (request.text[length] != 0) ++length;
  layout.columns.assign(length, kNotDisplayed);

  const bool honour_breaks = (request.flags & EFI_HII_IGNORE_LINE_BREAK) == 0;
  const bool wrap = (request.flags & EFI_HII_OUT_FLAG_WRAP) != 0;
  RowBuilder rows(request, layout);
  if (!rows.Open(0)) return layout;
  for (UINTN i = 0; i < length; ++i) {
    const CHAR16 c = request.text[i];
    if (IsLineBreak(c) && honour_breaks) {
      if (c == u'\r' && i + 1 < length && request.text[i + 1] == u'\n') continue;  // CR LF is one break
      rows.Close();
      if (!rows.Open(i + 1)) return layout;
      continue;
    }
    const UnifontGlyph* glyph = font.Glyph(c);
    if (glyph == nullptr) {
      glyph = (request.flags & EFI_HII_IGNORE_IF_NO_GLYPH) ? nullptr : font.Replacement();
      if (glyph == nullptr) {
        ++layout.skipped;
        continue;
      }
      ++layout.replaced;
    }
    // Characters hidden after a clipped one are still counted as replaced or skipped, as this
    // check comes after the glyph lookup. The next opened row lifts the block.
    if (rows.Blocked()) continue;
    const unsigned width = SystemFont::Width(*glyph);
    auto fit = rows.Fits(width);
    // The character moves to a fresh row and is measured again. At the start of a row it stays,
    // since a new row would offer no more room.
    if (fit != RowBuilder::Fit::Whole && wrap && !rows.AtRowStart()) {
      rows.Close();
      if (!rows.Open(i)) return layout;
      fit = rows.Fits(width);
    }
    if (fit == RowBuilder::Fit::None) {
      rows.Block();
      continue;
    }
    rows.Place(i, glyph, width);
  }
  rows.Close();
  return layout;
}

void PaintRow(const LaidOutRow& row, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* target, UINTN stride, UINTN origin_x,
              UINTN origin_y, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& foreground,
              const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& background, bool transparent) {
  for (const PlacedGlyph& placed : row.glyphs) {
    for (unsigned cy = 0; cy < row.visible_height; ++cy) {
      // Subtracting the origin turns image positions into target positions: a glyph at x 18 with
      // origin 10 starts in column 8.
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL* line = target + (row.y + cy - origin_y) * stride + (placed.x - origin_x);
      for (unsigned cx = 0; cx < placed.visible_width; ++cx) {
        if (SystemFont::CellPixel(*placed.glyph, cx, cy)) {
          line[cx] = foreground;
        } else if (!transparent) {
          line[cx] = background;
        }
      }
    }
  }
}

}  // namespace sim
