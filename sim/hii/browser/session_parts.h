// Small pieces the parts of a browser session share: numbers and names as the
// screen and configuration strings write them, and whether a question calls back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/hii/browser/form_model.h"
#include "sim/hii/browser/ifr_opcodes.h"

namespace sim::session_parts {

// `digits` lowercase hexadecimal digits of `value`, most significant first.
inline std::u16string Hex16(std::uint64_t value, int digits) {
  std::u16string text;
  for (int i = digits - 1; i >= 0; --i) text += u"0123456789abcdef"[(value >> (4 * i)) & 0xF];
  return text;
}

inline std::u16string Decimal(std::uint64_t value) {
  std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

inline std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Whether the driver asked to be called when the question changes.
inline bool Callback(const Statement& s) { return (s.question_flags & ifr::kFlagCallback) != 0; }

}  // namespace sim::session_parts
