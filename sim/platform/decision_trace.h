// The boot option decisions of a run, read back from its debug trace lines. The driver
// tells each decision as one line:
//
//   BootDecision: Boot0003 "EFI USB Device": deleted: USB boot restricted by setup
//
// (prefix, option, description in double quotes that never holds a double quote, the
// decision, ": ", the rule). Lines of another shape are not decisions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

struct BootDecision {
  std::string option;       // "0003"
  std::string description;  // as the driver showed it
  std::string decision;     // "kept", "deleted", "created", "renamed", "merged"
  std::string rule;         // "USB boot restricted by setup"
};

std::optional<BootDecision> ParseDecisionLine(std::string_view line);

// [{"option": "0003", "description": "...", "decision": "deleted", "rule": "..."}, ...]
// in trace order.
nlohmann::json DecisionsFromTrace(const std::vector<std::string>& lines);

}  // namespace sim
