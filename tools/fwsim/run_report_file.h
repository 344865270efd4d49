// Reading back a run report fwsim wrote (STATE/report.json): the whole document and the
// variable lists in it as variable stores, for commands that look at a run without
// running it again. A missing, unreadable or malformed report is a CommandError (2).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/core/instruments.h"
#include "sim/runtime/variable_store.h"

namespace fwsim {

nlohmann::json ReadRunReport(const std::filesystem::path& file);

// The report's variable list `key` ("variables", "variables_at_start") in a store of its
// own that persists nothing.
std::unique_ptr<sim::VariableStore> StoreFromReport(const nlohmann::json& report, const std::string& key,
                                                    const std::filesystem::path& file, sim::Instruments& instruments);

}  // namespace fwsim
