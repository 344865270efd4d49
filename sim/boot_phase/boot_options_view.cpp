#include "sim/boot_phase/boot_options_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "sim/boot_phase/load_option_record.h"
#include "sim/machine/config_node.h"
#include "sim/protocols/device_path_bytes.h"
#include "sim/protocols/uefi_path_text.h"
#include "sim/runtime/variable_store.h"

namespace sim {
namespace {

std::optional<nlohmann::json> DecodeLoadOption(const std::vector<std::uint8_t>& data) {
  std::optional<LoadOptionRecord> record = ParseLoadOption(data);
  if (!record) return std::nullopt;
  nlohmann::json option;
  option["active"] = (record->attributes & kLoadOptionActive) != 0;
  option["attributes"] = record->attributes;
  option["description"] = Utf16ToUtf8(record->description);
  option["device_path"] = UefiPathText(AsPath(record->path_list), {});
  option["optional_data"] = HexString(record->optional_data.data(), record->optional_data.size());
  return option;
}

}  // namespace

nlohmann::json DescribeBootOptions(const VariableStore& variables) {
  nlohmann::json described;
  described["options"] = nlohmann::json::array();
  if (const Variable* order = variables.Find(u"BootOrder", EFI_GLOBAL_VARIABLE)) {
    described["order"] = nlohmann::json::array();
    for (std::size_t i = 0; i + 1 < order->data.size(); i += 2)
      described["order"].push_back(OptionNumberText(static_cast<std::uint16_t>(order->data[i] | order->data[i + 1]
                                                                                                    << 8)));
  }
  // The platform's order lists of the grouped boot order, when they exist.
  for (const auto& [name, member] :
       {std::pair{u"PhysicalBootOrder", "physical_order"}, {u"VirtualBootOrder", "virtual_order"}}) {
    if (const Variable* list = variables.Find(name, kPlatformBootVariables)) {
      described[member] = nlohmann::json::array();
      for (std::size_t i = 0; i + 1 < list->data.size(); i += 2)
        described[member].push_back(OptionNumberText(static_cast<std::uint16_t>(list->data[i] | list->data[i + 1]
                                                                                                    << 8)));
    }
  }
  std::vector<std::pair<std::uint16_t, const Variable*>> options;
  for (const Variable& variable : variables.All()) {
    if (std::memcmp(&variable.guid, &EFI_GLOBAL_VARIABLE, sizeof(EFI_GUID)) != 0) continue;
    if (auto number = BootOptionNumber(variable.name)) options.emplace_back(*number, &variable);
  }
  std::sort(options.begin(), options.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [number, variable] : options) {
    nlohmann::json option = {{"number", OptionNumberText(number)}};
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
  for (const auto& [member, label] : {std::pair{"order", "BootOrder"},
                                      {"physical_order", "PhysicalBootOrder"},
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
