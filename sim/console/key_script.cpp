/*
 * Reads a key script line by line into one flat list of key values, using ParseKeyName for named
 * keys and UTF-16 conversion for quoted text. The first error ends the parse, and the keys read so
 * far are dropped.
 */
#include "sim/console/key_script.h"

#include <cctype>

#include "sim/console/key_names.h"
#include "sim/machine/config_node.h"

namespace sim {

std::optional<std::vector<std::uint32_t>> ParseKeyScript(std::string_view text, std::string* error) {
  std::vector<std::uint32_t> keys;
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline the rest of the text is the last line; removing all of it ends the
    // loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(line_number) + ": " + why;
      return std::nullopt;
    };
    std::size_t at = 0;
    while (at < line.size()) {
      const char c = line[at];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++at;
        continue;
      }
      if (c == '#') break;
      // Handled before tokens are split, so spaces, '#' and '*' inside quotes are plain
      // characters. The closing quote must be on the same line.
      if (c == '"') {
        std::size_t close = line.find('"', at + 1);
        if (close == std::string_view::npos) return fail("a quoted text is not closed");
        auto typed = Utf8ToUtf16(line.substr(at + 1, close - at - 1));
        if (!typed) return fail("the quoted text is not UTF-8");
        for (char16_t ch : *typed) keys.push_back(ch);
        at = close + 1;
        continue;
      }
      std::size_t stop = at;
      while (stop < line.size() && !std::isspace(static_cast<unsigned char>(line[stop])) && line[stop] != '#') ++stop;
      std::string_view token = line.substr(at, stop - at);
      at = stop;
      unsigned repeat = 1;
      // The last star counts only with text on both sides: "*" alone is the star key, and "**3" is
      // that key three times.
      if (std::size_t star = token.rfind('*'); star != std::string_view::npos && star > 0 && star + 1 < token.size()) {
        repeat = 0;
        for (char digit : token.substr(star + 1)) {
          // Testing the limit before each further digit keeps the number below 10000, so a long
          // run of digits cannot overflow.
          if (!std::isdigit(static_cast<unsigned char>(digit)) || repeat > 999)
            return fail("bad repeat count in \"" + std::string(token) + "\"");
          repeat = repeat * 10 + static_cast<unsigned>(digit - '0');
        }
        if (repeat == 0 || repeat > 999) return fail("a repeat count runs from 1 to 999");
        token = token.substr(0, star);
      }
      auto key = ParseKeyName(token);
      if (!key) return fail("unknown key \"" + std::string(token) + "\"");
      keys.insert(keys.end(), repeat, *key);
    }
  }
  return keys;
}

}  // namespace sim
