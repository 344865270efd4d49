// Keys written by name in machine descriptions and key scripts: a single character
// ("a", "1", " "), or a name: enter, esc, tab, backspace, space, up, down, left, right,
// home, end, insert, delete, pgup, pgdn, f1 .. f12. A key is (scan code << 16) | char.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

std::optional<std::uint32_t> ParseKeyName(std::string_view name);

}  // namespace sim
