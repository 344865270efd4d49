/*
 * Turns the name of a key into one number that carries both the scan code and the character, so
 * that up becomes 0x00010000 and enter 0x0000000D.
 */
#include "sim/console/key_names.h"

#include <array>
#include <string>

#include "sim/machine/config_node.h"

namespace sim {
namespace {

struct NamedKey {
  std::string_view name;
  std::uint16_t scan;
  char16_t unicode;
};

// Scan codes of the simple text input protocol.
constexpr std::array<NamedKey, 23> kNamedKeys = {{
    {"enter", 0x00, u'\r'}, {"tab", 0x00, u'\t'}, {"backspace", 0x00, 0x08}, {"space", 0x00, u' '}, {"up", 0x01, 0},
    {"down", 0x02, 0},      {"right", 0x03, 0},   {"left", 0x04, 0},         {"home", 0x05, 0},     {"end", 0x06, 0},
    {"insert", 0x07, 0},    {"delete", 0x08, 0},  {"pgup", 0x09, 0},         {"pgdn", 0x0A, 0},     {"f1", 0x0B, 0},
    {"f2", 0x0C, 0},        {"f3", 0x0D, 0},      {"f4", 0x0E, 0},           {"f5", 0x0F, 0},       {"f6", 0x10, 0},
    {"f7", 0x11, 0},        {"f8", 0x12, 0},      {"esc", 0x17, 0},
}};

}  // namespace

// Names match exactly, in lower case. Anything else must convert to a single UTF-16 unit, so
// "Enter" fails, and so does a character that needs a surrogate pair. The result is nullopt then,
// and the caller words the error.
std::optional<std::uint32_t> ParseKeyName(std::string_view name) {
  for (const auto& key : kNamedKeys)
    if (key.name == name) return static_cast<std::uint32_t>(key.scan) << 16 | key.unicode;
  if (name == "f9") return 0x13u << 16;
  if (name == "f10") return 0x14u << 16;
  if (name == "f11") return 0x15u << 16;
  if (name == "f12") return 0x16u << 16;
  auto text = Utf8ToUtf16(name);
  if (text && text->size() == 1) return (*text)[0];
  return std::nullopt;
}

}  // namespace sim
