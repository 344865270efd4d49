// GNU Unifont glyphs (Debian package unifont), read from its .hex file: every glyph is
// 16 rows of 8 (narrow) or 16 (wide) pixels.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace sim {

inline constexpr const char* kUnifontHexPath = "/usr/share/unifont/unifont.hex";

struct UnifontGlyph {
  bool wide = false;                     // 16 pixels wide instead of 8
  std::array<std::uint16_t, 16> rows{};  // top row first; bit 15 is the leftmost pixel
  bool Pixel(unsigned x, unsigned y) const { return (rows[y] >> (15 - x)) & 1; }
};

class Unifont {
 public:
  // Reads a .hex file; a line that is not "XXXX:<32 or 64 hex digits>" is an error
  // naming the file and line (nullopt, with `error` set).
  static std::optional<Unifont> Load(const std::filesystem::path& path, std::string& error);
  // The font at kUnifontHexPath, read once per process; null (and `error` set) if it
  // cannot be read.
  static std::shared_ptr<const Unifont> System(std::string& error);

  const UnifontGlyph* Find(char32_t code_point) const;
  std::size_t Size() const { return glyphs_.size(); }

 private:
  std::unordered_map<char32_t, UnifontGlyph> glyphs_;
};

}  // namespace sim
