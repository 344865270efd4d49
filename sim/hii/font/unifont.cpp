/*
 * Loads a Unifont .hex file into a table of bitmaps keyed by code point. System loads the default
 * path once for the whole process and shares the result; Find looks glyphs up in it. One malformed
 * line makes the whole load fail.
 */
#include "sim/hii/font/unifont.h"

#include <charconv>
#include <fstream>
#include <mutex>

namespace sim {
namespace {

bool ParseHexDigits(std::string_view text, std::uint32_t& value) {
  const char* end = text.data() + text.size();
  // from_chars stops at the first character that is no hex digit, so the end pointer check rejects
  // text with trailing characters.
  auto result = std::from_chars(text.data(), end, value, 16);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// "0041:0000000018242442427E424242420000" -> glyph.
bool ParseLine(std::string_view line, char32_t& code_point, UnifontGlyph& glyph) {
  const auto colon = line.find(':');
  std::uint32_t code = 0;
  if (colon == std::string_view::npos || colon > 6 || !ParseHexDigits(line.substr(0, colon), code)) return false;
  std::string_view bits = line.substr(colon + 1);
  if (bits.size() != 32 && bits.size() != 64) return false;
  glyph.wide = bits.size() == 64;
  const std::size_t digits_per_row = glyph.wide ? 4 : 2;
  for (std::size_t row = 0; row < 16; ++row) {
    std::uint32_t value = 0;
    if (!ParseHexDigits(bits.substr(row * digits_per_row, digits_per_row), value)) return false;
    // Narrow rows move to the high byte so that the leftmost pixel is bit 15 at both widths: 0x18
    // becomes 0x1800.
    glyph.rows[row] = static_cast<std::uint16_t>(glyph.wide ? value : value << 8);
  }
  code_point = code;
  return true;
}

}  // namespace

std::optional<Unifont> Unifont::Load(const std::filesystem::path& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path.string() + ": cannot read the font (Debian package unifont)";
    return std::nullopt;
  }
  Unifont font;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    char32_t code_point = 0;
    UnifontGlyph glyph;
    if (!ParseLine(line, code_point, glyph)) {
      error = path.string() + ":" + std::to_string(number) + ": not a glyph line";
      return std::nullopt;
    }
    font.glyphs_[code_point] = glyph;
  }
  return font;
}

std::shared_ptr<const Unifont> Unifont::System(std::string& error) {
  static std::mutex lock;
  static std::shared_ptr<const Unifont> font;
  static std::string failure;
  std::lock_guard<std::mutex> guard(lock);
  // A failed load is remembered through its message, so later calls repeat the error without
  // reading the file again.
  if (!font && failure.empty()) {
    if (auto loaded = Load(kUnifontHexPath, failure)) font = std::make_shared<const Unifont>(std::move(*loaded));
  }
  error = failure;
  return font;
}

// The pointer refers into the table, so it is valid only while this Unifont lives.
const UnifontGlyph* Unifont::Find(char32_t code_point) const {
  auto found = glyphs_.find(code_point);
  return found == glyphs_.end() ? nullptr : &found->second;
}

}  // namespace sim
