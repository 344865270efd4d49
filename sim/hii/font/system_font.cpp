/*
 * Maps UTF-16 code units to Unifont glyphs, answering null for control characters and surrogate
 * halves before the font is searched.
 */
#include "sim/hii/font/system_font.h"

namespace sim {

const UnifontGlyph* SystemFont::Glyph(CHAR16 character) const {
  if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return nullptr;
  if (character >= 0xD800 && character < 0xE000) return nullptr;  // halves of surrogate pairs
  return glyphs_->Find(character);
}

const UnifontGlyph* SystemFont::Replacement() const { return glyphs_->Find(0xFFFD); }

}  // namespace sim
