// Parsing of the boot option decision lines of the debug trace.
#include "sim/platform/decision_trace.h"

#include <cctype>

namespace sim {

std::optional<BootDecision> ParseDecisionLine(std::string_view line) {
  constexpr std::string_view kPrefix = "BootDecision: Boot";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  line.remove_prefix(kPrefix.size());
  if (line.size() < 6 || line.substr(4, 2) != " \"") return std::nullopt;
  BootDecision decision;
  decision.option = std::string(line.substr(0, 4));
  for (char c : decision.option)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  line.remove_prefix(6);
  std::size_t quote = line.find('"');
  if (quote == std::string_view::npos || line.substr(quote, 3) != "\": ") return std::nullopt;
  decision.description = std::string(line.substr(0, quote));
  line.remove_prefix(quote + 3);
  std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  decision.decision = std::string(line.substr(0, colon));
  decision.rule = std::string(line.substr(colon + 2));
  return decision;
}

nlohmann::json DecisionsFromTrace(const std::vector<std::string>& lines) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& line : lines)
    if (auto decision = ParseDecisionLine(line))
      list.push_back({{"option", decision->option},
                      {"description", decision->description},
                      {"decision", decision->decision},
                      {"rule", decision->rule}});
  return list;
}

}  // namespace sim
