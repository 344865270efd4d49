#include "sim/boot_phase/boot_options_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "sim/machine/config_node.h"
#include "sim/protocols/device_path_bytes.h"
#include "sim/protocols/uefi_path_text.h"
#include "sim/runtime/variable_store.h"

namespace sim {
namespace {

constexpr EFI_GUID kGlobalVariable = {0x8be4df61, 0x93ca, 0x11d2, {0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c}};
constexpr EFI_GUID kPlatformBootVariables = {0x59d1c24f, 0x50f1, 0x401a, {0xb1, 0x01, 0xf3, 0x3e, 0x0d, 0xae, 0xd4, 0x43}};
constexpr std::uint32_t kLoadOptionActive = 1;

std::string OptionName(std::uint16_t number) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", number);
  return text;
}

std::optional<std::uint16_t> BootNumber(const std::u16string& name) {
  if (name.size() != 8 || name.compare(0, 4, u"Boot") != 0) return std::nullopt;
  std::uint16_t number = 0;
  for (std::size_t i = 4; i < 8; ++i) {
    char16_t c = name[i];
    int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    number = static_cast<std::uint16_t>(number << 4 | digit);
  }
  return number;
}

// EFI_LOAD_OPTION: attributes, path list length, NUL-terminated description, the path
// list, optional data. Nullopt when any part does not fit the variable.
std::optional<nlohmann::json> DecodeLoadOption(const std::vector<std::uint8_t>& data) {
  if (data.size() < 6) return std::nullopt;
  std::uint32_t attributes;
  std::uint16_t path_length;
  std::memcpy(&attributes, data.data(), 4);
  std::memcpy(&path_length, data.data() + 4, 2);
  std::u16string description;
  std::size_t at = 6;
  for (;; at += 2) {
    if (at + 2 > data.size()) return std::nullopt;
    char16_t c = static_cast<char16_t>(data[at] | data[at + 1] << 8);
    if (c == 0) break;
    description.push_back(c);
  }
  at += 2;
  if (path_length < 4 || path_length > data.size() - at) return std::nullopt;
  // The path list must end inside its own length.
  std::vector<std::uint8_t> path(data.begin() + static_cast<std::ptrdiff_t>(at),
                                 data.begin() + static_cast<std::ptrdiff_t>(at + path_length));
  std::size_t walk = 0;
  bool ended = false;
  while (walk + 4 <= path.size()) {
    std::size_t length = path[walk + 2] | path[walk + 3] << 8;
    if (length < 4 || length > path.size() - walk) return std::nullopt;
    if (path[walk] == 0x7F && path[walk + 1] == 0xFF) {
      ended = true;
      break;
    }
    walk += length;
  }
  if (!ended) return std::nullopt;
  nlohmann::json option;
  option["active"] = (attributes & kLoadOptionActive) != 0;
  option["attributes"] = attributes;
  option["description"] = Utf16ToUtf8(description);
  option["device_path"] = UefiPathText(AsPath(path), {});
  std::size_t optional_at = at + path_length;
  option["optional_data"] = HexString(data.data() + optional_at, data.size() - optional_at);
  return option;
}

}  // namespace

nlohmann::json DescribeBootOptions(const VariableStore& variables) {
  nlohmann::json described;
  described["options"] = nlohmann::json::array();
  if (const Variable* order = variables.Find(u"BootOrder", kGlobalVariable)) {
    described["order"] = nlohmann::json::array();
    for (std::size_t i = 0; i + 1 < order->data.size(); i += 2)
      described["order"].push_back(OptionName(static_cast<std::uint16_t>(order->data[i] | order->data[i + 1] << 8)));
  }
  // The platform's order lists of the grouped boot order, when they exist.
  for (const auto& [name, member] : {std::pair{u"PhysicalBootOrder", "physical_order"}, {u"VirtualBootOrder", "virtual_order"}}) {
    if (const Variable* list = variables.Find(name, kPlatformBootVariables)) {
      described[member] = nlohmann::json::array();
      for (std::size_t i = 0; i + 1 < list->data.size(); i += 2)
        described[member].push_back(OptionName(static_cast<std::uint16_t>(list->data[i] | list->data[i + 1] << 8)));
    }
  }
  std::vector<std::pair<std::uint16_t, const Variable*>> options;
  for (const Variable& variable : variables.All()) {
    if (std::memcmp(&variable.guid, &kGlobalVariable, sizeof(EFI_GUID)) != 0) continue;
    if (auto number = BootNumber(variable.name)) options.emplace_back(*number, &variable);
  }
  std::sort(options.begin(), options.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [number, variable] : options) {
    nlohmann::json option = {{"number", OptionName(number)}};
    if (auto decoded = DecodeLoadOption(variable->data)) {
      option.update(*decoded);
    } else {
      option["malformed"] = true;
    }
    described["options"].push_back(std::move(option));
  }
  return described;
}

std::string BootMenuText(const nlohmann::json& described) {
  std::string text;
  for (const auto& [member, label] : {std::pair{"order", "BootOrder"}, {"physical_order", "PhysicalBootOrder"},
                                      {"virtual_order", "VirtualBootOrder"}}) {
    if (!described.contains(member)) continue;
    text += std::string(label) + ": ";
    bool first = true;
    for (const auto& number : described[member]) {
      if (!first) text += ",";
      text += number.get<std::string>();
      first = false;
    }
    text += "\n";
  }
  for (const auto& option : described["options"]) {
    text += "Boot" + option["number"].get<std::string>();
    if (option.value("malformed", false)) {
      text += "  (malformed)\n";
      continue;
    }
    text += option["active"].get<bool>() ? "* " : "  ";
    text += option["description"].get<std::string>() + "\t" + option["device_path"].get<std::string>() + "\n";
  }
  return text;
}

}  // namespace sim
