/*
 * Reads and writes fields inside a varstore's byte block, and converts between text and its stored
 * bytes. Numbers and characters are kept low byte first whatever the host's order. The accessors
 * work on edit alone and refuse an unavailable copy or a range past the end, so a refused write
 * changes nothing.
 */
#include "sim/hii/browser/storage.h"

#include <algorithm>

namespace sim {

std::optional<std::uint64_t> StorageCopy::Number(std::size_t offset, unsigned width) const {
  // A field may end exactly at the block's end: offset 6 with width 2 fits in 8 bytes, offset 7
  // does not.
  if (!available || width == 0 || width > 8 || offset + width > edit.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(edit[offset + i]) << (8 * i);
  return value;
}

bool StorageCopy::SetNumber(std::size_t offset, unsigned width, std::uint64_t value) {
  if (!available || width == 0 || width > 8 || offset + width > edit.size()) return false;
  for (unsigned i = 0; i < width; ++i) edit[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return true;
}

std::optional<std::vector<std::uint8_t>> StorageCopy::Bytes(std::size_t offset, std::size_t width) const {
  if (!available || offset + width > edit.size()) return std::nullopt;
  return std::vector<std::uint8_t>(edit.begin() + static_cast<std::ptrdiff_t>(offset),
                                   edit.begin() + static_cast<std::ptrdiff_t>(offset + width));
}

bool StorageCopy::SetBytes(std::size_t offset, const std::vector<std::uint8_t>& bytes) {
  if (!available || offset + bytes.size() > edit.size()) return false;
  std::copy(bytes.begin(), bytes.end(), edit.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

std::u16string StoredText(const std::vector<std::uint8_t>& bytes) {
  std::u16string text;
  // A lone last byte is ignored, and text that fills the field needs no terminator.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (c == 0) break;
    text += c;
  }
  return text;
}

std::vector<std::uint8_t> TextBytes(std::u16string_view text, std::size_t width) {
  std::vector<std::uint8_t> bytes(width, 0);
  // Only whole characters are written: a width of 5 holds two and leaves the last byte zero.
  for (std::size_t i = 0; i < text.size() && 2 * i + 1 < width; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  return bytes;
}

}  // namespace sim
