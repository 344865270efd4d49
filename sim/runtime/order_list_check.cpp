/*
 * Finds variables whose name marks them as order lists, decodes their 16-bit numbers and builds
 * one warning for each list that repeats a number, without changing the data.
 */
#include "sim/runtime/order_list_check.h"

#include <cstdio>
#include <set>

#include "sim/machine/config_node.h"

namespace sim {
namespace {

bool IsOrderList(const Variable& variable) {
  constexpr std::u16string_view kSuffix = u"Order";
  // The size test comes first so that the suffix position cannot wrap for names shorter than the
  // suffix. Data of odd length is not a list of 16-bit numbers and is passed over.
  const std::u16string& name = variable.name;
  return name.size() >= kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0 &&
         variable.data.size() % 2 == 0;
}

std::string Number(std::uint16_t number) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", number);
  return text;
}

}  // namespace

std::vector<std::string> RepeatedOrderTails(const std::vector<Variable>& variables) {
  std::vector<std::string> warnings;
  for (const auto& variable : variables) {
    if (!IsOrderList(variable)) continue;
    std::set<std::uint16_t> seen;
    std::string list, repeated;
    std::size_t first_repeat = 0;
    for (std::size_t i = 0; i + 1 < variable.data.size(); i += 2) {
      const auto number = static_cast<std::uint16_t>(variable.data[i] | (variable.data[i + 1] << 8));
      list += (list.empty() ? "" : ",") + Number(number);
      if (seen.insert(number).second) continue;
      // Positions count from 1, which leaves 0 free to mean that nothing repeats. The list
      // 0001,0002,0001 has its repeat at byte 4, hence position 3.
      if (first_repeat == 0) first_repeat = i / 2 + 1;
      repeated += (repeated.empty() ? "" : ",") + Number(number);
    }
    if (first_repeat == 0) continue;
    warnings.push_back(Utf16ToUtf8(variable.name) + "-" + FormatGuid(variable.guid) + " lists " + repeated +
                       " again from position " + std::to_string(first_repeat) + " (" + list +
                       "): the tail of an older, longer value, left by a tool that rewrote the file in place "
                       "without truncating it (efibootmgr, efivar)? The data is used as it is; write such "
                       "variables with fwsim var set, or delete the file before writing it.");
  }
  return warnings;
}

}  // namespace sim
