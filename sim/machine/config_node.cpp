#include "sim/machine/config_node.h"

#include <cctype>

#include "sim/core/host_file.h"
#include "sim/machine/device_path_builder.h"

namespace sim {
namespace {

std::string g_base_folder;
ConfigNode::MemberObserver g_member_observer = nullptr;

// JSON pointer escaping of one reference token.
std::string EscapeToken(std::string_view key) {
  std::string out;
  for (char c : key) {
    // Escaping in a single pass keeps the "~" of an inserted "~1" from being escaped again: the
    // key "a/b~c" becomes "a~1b~0c".
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

// The result completes messages of the form "expected ..., found ...", which is why the articles
// are part of the text.
const char* TypeName(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "an integer";
    case nlohmann::json::value_t::number_float: return "a number with a fraction";
    default: return "something else";
  }
}

// Returns -1 for anything but a hex digit, so callers must test the sign before combining digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Shifting instead of copying memory gives the same bytes on any host: 0x1234 with width 2 appends
// 34 12. Bits above the width are dropped silently, so the range has to be checked beforehand.
void AppendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendUtf16(std::vector<std::uint8_t>& out, const std::u16string& text, bool terminate) {
  for (char16_t c : text) AppendLittleEndian(out, c, 2);
  if (terminate) AppendLittleEndian(out, 0, 2);
}

}  // namespace

ConfigNode::ConfigNode(const nlohmann::json& value, std::string path) : value_(&value), path_(std::move(path)) {}

// The document root has an empty path, which would leave the message without a location, so it is
// shown as "/".
void ConfigNode::Fail(const std::string& problem) const { throw MachineError(path_.empty() ? "/" : path_, problem); }

// Unlike Get, this does not throw on a value that is not an object; it answers false, as it does
// for a null member.
bool ConfigNode::Has(std::string_view key) const {
  if (!value_->is_object()) return false;
  auto found = value_->find(key);
  return found != value_->end() && !found->is_null();
}

ConfigNode ConfigNode::operator[](std::string_view key) const {
  if (!value_->is_object()) Fail(std::string("expected an object, found ") + TypeName(*value_));
  auto found = value_->find(key);
  std::string path = path_ + "/" + EscapeToken(key);
  // The error carries the path of the absent member, not of the object that lacks it, so the
  // message shows where to add it.
  if (found == value_->end() || found->is_null()) throw MachineError(path, "missing");
  return ConfigNode(*found, path);
}

std::optional<ConfigNode> ConfigNode::Get(std::string_view key) const {
  if (!value_->is_object()) Fail(std::string("expected an object, found ") + TypeName(*value_));
  auto found = value_->find(key);
  if (found == value_->end() || found->is_null()) return std::nullopt;
  // The child points into the same JSON document as its parent and owns only its path, so it may
  // outlive the parent node but not the document.
  return ConfigNode(*found, path_ + "/" + EscapeToken(key));
}

std::vector<ConfigNode> ConfigNode::Items() const {
  if (!value_->is_array()) Fail(std::string("expected an array, found ") + TypeName(*value_));
  std::vector<ConfigNode> items;
  // An element's path token is its zero-based index, so the third entry of "/devices" is
  // "/devices/2". An empty array gives an empty vector.
  for (std::size_t i = 0; i < value_->size(); ++i) items.emplace_back((*value_)[i], path_ + "/" + std::to_string(i));
  return items;
}

std::vector<std::pair<std::string, ConfigNode>> ConfigNode::Members() const {
  if (!value_->is_object()) Fail(std::string("expected an object, found ") + TypeName(*value_));
  std::vector<std::pair<std::string, ConfigNode>> members;
  for (auto it = value_->begin(); it != value_->end(); ++it)
    members.emplace_back(it.key(), ConfigNode(it.value(), path_ + "/" + EscapeToken(it.key())));
  return members;
}

std::string ConfigNode::String() const {
  if (!value_->is_string()) Fail(std::string("expected a string, found ") + TypeName(*value_));
  return value_->get<std::string>();
}

bool ConfigNode::Bool() const {
  if (!value_->is_boolean()) Fail(std::string("expected true or false, found ") + TypeName(*value_));
  return value_->get<bool>();
}

std::uint64_t ConfigNode::Unsigned(std::uint64_t max) const {
  std::uint64_t value = 0;
  if (value_->is_number_unsigned()) {
    value = value_->get<std::uint64_t>();
  } else if (value_->is_number_integer()) {
    Fail("expected a non-negative integer, found " + std::to_string(value_->get<std::int64_t>()));
  } else if (value_->is_string()) {
    std::string text = value_->get<std::string>();
    std::string_view digits = text;
    unsigned base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      digits.remove_prefix(2);
      base = 16;
    }
    if (digits.empty()) Fail("expected an integer, found \"" + Shortened(text) + "\"");
    for (char c : digits) {
      int digit = HexDigit(c);
      if (digit < 0 || static_cast<unsigned>(digit) >= base)
        Fail("expected an integer, found \"" + Shortened(text) + "\"");
      if (value > (UINT64_MAX - static_cast<unsigned>(digit)) / base)
        Fail("\"" + Shortened(text) + "\" does not fit in 64 bits");
      value = value * base + static_cast<unsigned>(digit);
    }
  } else {
    Fail(std::string("expected an integer, found ") + TypeName(*value_));
  }
  if (value > max) Fail(std::to_string(value) + " is larger than " + std::to_string(max));
  return value;
}

EFI_GUID ConfigNode::Guid() const {
  std::string text = String();
  auto guid = ParseGuid(text);
  if (!guid) Fail("\"" + Shortened(text) + "\" is not a GUID (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)");
  return *guid;
}

std::u16string ConfigNode::Utf16() const {
  std::string text = String();
  auto converted = Utf8ToUtf16(text);
  if (!converted) Fail("not valid UTF-8 text");
  return *converted;
}

std::vector<std::uint8_t> ConfigNode::Bytes() const { return BytesWithin(kMaxByteValue); }

std::vector<std::uint8_t> ConfigNode::BytesWithin(std::uint64_t budget) const {
  std::vector<std::uint8_t> out;
  const std::string too_long = "longer than " + std::to_string(kMaxByteValue) + " bytes in all";
  if (value_->is_string()) {
    std::string text = value_->get<std::string>();
    int high = -1;
    for (char c : text) {
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      int digit = HexDigit(c);
      if (digit < 0) Fail(std::string("'") + c + "' is not a hex digit");
      if (high < 0) {
        high = digit;
      } else {
        out.push_back(static_cast<std::uint8_t>(high << 4 | digit));
        high = -1;
      }
    }
    if (high >= 0) Fail("odd number of hex digits");
    if (out.size() > budget) Fail(too_long);
    return out;
  }
  if (!value_->is_object() || value_->size() != 1)
    Fail(
        "expected bytes: a hex string or an object with one of hex, ascii, asciiz, utf16, utf16z, u8, u16, u32, "
        "u64, guid, repeat, file, concat, device_path, load_option");
  // Named copies, not structured bindings: the lambda below captures them.
  const auto member = Members().front();
  const std::string& key = member.first;
  const ConfigNode& node = member.second;
  auto integers = [&](unsigned width) {
    std::uint64_t max = width == 8 ? UINT64_MAX : (1ULL << (8 * width)) - 1;
    if (node.IsArray()) {
      for (const auto& item : node.Items()) AppendLittleEndian(out, item.Unsigned(max), width);
    } else {
      AppendLittleEndian(out, node.Unsigned(max), width);
    }
  };
  if (key == "hex") {
    return node.BytesWithin(budget);
  } else if (key == "ascii" || key == "asciiz") {
    std::string text = node.String();
    for (unsigned char c : text) {
      if (c >= 0x80) node.Fail("not ASCII text");
      out.push_back(c);
    }
    if (key == "asciiz") out.push_back(0);
  } else if (key == "utf16" || key == "utf16z") {
    AppendUtf16(out, node.Utf16(), key == "utf16z");
  } else if (key == "u8") {
    integers(1);
  } else if (key == "u16") {
    integers(2);
  } else if (key == "u32") {
    integers(4);
  } else if (key == "u64") {
    integers(8);
  } else if (key == "guid") {
    EFI_GUID guid = node.Guid();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&guid);
    out.assign(bytes, bytes + sizeof guid);
  } else if (key == "repeat") {
    node.AllowOnly({"byte", "count"});
    std::uint64_t count = node["count"].Unsigned(kMaxByteValue);
    if (count > budget) node["count"].Fail(too_long);
    out.assign(count, static_cast<std::uint8_t>(node["byte"].Unsigned(0xFF)));
  } else if (key == "file") {
    std::string name = node.String();
    std::filesystem::path path = name;
    if (!g_base_folder.empty()) {
      path = std::filesystem::path(g_base_folder) / name;
      if (!PathIsInside(path, g_base_folder))
        node.Fail("\"" + Shortened(name) + "\" leads outside the machine file's folder");
    }
    HostFileRead file = ReadHostFile(path, budget);
    if (!file.problem.empty()) node.Fail("cannot read \"" + Shortened(name) + "\": " + file.problem);
    out = std::move(file.bytes);
  } else if (key == "concat") {
    for (const auto& item : node.Items()) {
      auto part = item.BytesWithin(budget - out.size());
      out.insert(out.end(), part.begin(), part.end());
    }
  } else if (key == "device_path") {
    out = BuildDevicePath(node);
  } else if (key == "load_option") {
    out = BuildLoadOption(node);
  } else {
    ConfigNode(*value_, path_ + "/" + EscapeToken(key)).Fail("unknown byte form \"" + Shortened(key) + "\"");
  }
  if (out.size() > budget) Fail(too_long);
  return out;
}

std::string ConfigNode::StringOr(std::string_view key, std::string fallback) const {
  auto node = Get(key);
  // The fallback covers only an absent or null member; one of the wrong type still throws, so a
  // mistake is not hidden by the default.
  return node ? node->String() : fallback;
}

std::uint64_t ConfigNode::UnsignedOr(std::string_view key, std::uint64_t fallback, std::uint64_t max) const {
  auto node = Get(key);
  // The limit applies to the value read from the document, not to the fallback.
  return node ? node->Unsigned(max) : fallback;
}

bool ConfigNode::BoolOr(std::string_view key, bool fallback) const {
  auto node = Get(key);
  return node ? node->Bool() : fallback;
}

void ConfigNode::AllowOnly(std::initializer_list<std::string_view> known) const {
  if (g_member_observer != nullptr) g_member_observer(path_, std::vector<std::string_view>(known));
  if (!value_->is_object()) Fail(std::string("expected an object, found ") + TypeName(*value_));
  for (auto it = value_->begin(); it != value_->end(); ++it) {
    bool ok = false;
    for (auto name : known) ok = ok || it.key() == name;
    if (!ok) throw MachineError(path_ + "/" + EscapeToken(it.key()), "unknown member \"" + Shortened(it.key()) + "\"");
  }
}

void ConfigNode::SetMemberObserver(MemberObserver observer) { g_member_observer = observer; }

void ConfigNode::SetBaseFolder(std::string folder) { g_base_folder = std::move(folder); }
const std::string& ConfigNode::BaseFolder() { return g_base_folder; }

std::optional<EFI_GUID> ParseGuid(std::string_view text) {
  // 8-4-4-4-12 hex digits.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
  std::uint8_t raw[16];
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    int high = HexDigit(text[i]);
    // Reading one character ahead stays in bounds and never meets a dash: the groups have even
    // lengths, so each digit pair lies within one group, and the last pair is at 34 and 35.
    int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    raw[n++] = static_cast<std::uint8_t>(high << 4 | low);
    ++i;
  }
  EFI_GUID guid{};
  // The text has the most significant digit first, so the first three fields are assembled by
  // value, while Data4 keeps its bytes in text order.
  guid.Data1 = static_cast<UINT32>(raw[0]) << 24 | static_cast<UINT32>(raw[1]) << 16 | raw[2] << 8 | raw[3];
  guid.Data2 = static_cast<UINT16>(raw[4] << 8 | raw[5]);
  guid.Data3 = static_cast<UINT16>(raw[6] << 8 | raw[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = raw[8 + i];
  return guid;
}

std::string FormatGuid(const EFI_GUID& guid) {
  // 32 digits, 4 dashes and the terminating zero make 37.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::uint32_t code;
    std::size_t extra;
    if (c < 0x80) {
      code = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      code = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      code = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      code = c & 0x07;
      extra = 3;
    } else {
      return std::nullopt;
    }
    // A sequence cut off by the end of the text is rejected before its continuation bytes are
    // read.
    if (i + extra >= text.size()) return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = code << 6 | (next & 0x3F);
    }
    static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // The minimum for each length rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
    // Surrogate codes and values past U+10FFFF are refused as well.
    if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    if (code >= 0x10000) {
      // Splits the remaining 20 bits into two halves. For U+1F600 this leaves 0xF600, giving the
      // pair D83D DE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t code = text[i];
    // The length test comes before the look at the next unit, so a high surrogate at the end of
    // the text falls through to the replacement character. Such text does not survive a round
    // trip.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;  // a lone surrogate
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::string HexString(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0xF];
  }
  return out;
}

}  // namespace sim
