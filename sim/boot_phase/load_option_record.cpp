#include "sim/boot_phase/load_option_record.h"

#include <cstdio>
#include <cstring>

#include "sim/runtime/variable_store.h"

namespace sim {

std::optional<LoadOptionRecord> ParseLoadOption(std::span<const std::uint8_t> data) {
  if (data.size() < 6) return std::nullopt;
  LoadOptionRecord record;
  std::uint16_t path_length;
  std::memcpy(&record.attributes, data.data(), 4);
  std::memcpy(&path_length, data.data() + 4, 2);
  std::size_t at = 6;
  for (;; at += 2) {
    if (at + 2 > data.size()) return std::nullopt;
    const char16_t c = static_cast<char16_t>(data[at] | data[at + 1] << 8);
    if (c == 0) break;
    record.description.push_back(c);
  }
  at += 2;
  if (path_length < 4 || path_length > data.size() - at) return std::nullopt;
  const std::span<const std::uint8_t> list = data.subspan(at, path_length);
  // The list must end inside its own length; its first instance ends at the first end
  // node (an end of instance or the end of the entire path).
  std::optional<std::size_t> first_end;
  for (std::size_t walk = 0;;) {
    if (walk + 4 > list.size()) return std::nullopt;
    const std::size_t length = list[walk + 2] | list[walk + 3] << 8;
    if (length < 4 || length > list.size() - walk) return std::nullopt;
    if (list[walk] == 0x7F && !first_end) first_end = walk;
    if (list[walk] == 0x7F && list[walk + 1] == 0xFF) break;
    walk += length;
  }
  record.path_list.assign(list.begin(), list.end());
  record.path.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(*first_end));
  const PathBytes end = EndNode();
  record.path.insert(record.path.end(), end.begin(), end.end());
  record.optional_data.assign(data.begin() + static_cast<std::ptrdiff_t>(at + path_length), data.end());
  return record;
}

std::string OptionNumberText(std::uint16_t number) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", number);
  return text;
}

std::optional<std::uint16_t> BootOptionNumber(std::u16string_view name) {
  if (name.size() != 8 || name.substr(0, 4) != u"Boot") return std::nullopt;
  std::uint16_t number = 0;
  for (std::size_t i = 4; i < 8; ++i) {
    const char16_t c = name[i];
    const int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    number = static_cast<std::uint16_t>(number << 4 | digit);
  }
  return number;
}

std::u16string BootOptionVariableName(std::uint16_t number) {
  std::u16string name = u"Boot";
  for (char c : OptionNumberText(number)) name.push_back(static_cast<char16_t>(c));
  return name;
}

std::optional<std::vector<std::uint16_t>> ReadOptionNumbers(const VariableStore& variables, std::u16string_view name,
                                                            const EFI_GUID& guid) {
  const Variable* variable = variables.Find(name, guid);
  if (variable == nullptr) return std::nullopt;
  std::vector<std::uint16_t> numbers;
  for (std::size_t i = 0; i + 1 < variable->data.size(); i += 2)
    numbers.push_back(static_cast<std::uint16_t>(variable->data[i] | variable->data[i + 1] << 8));
  return numbers;
}

}  // namespace sim
