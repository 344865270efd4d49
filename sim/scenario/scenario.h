// Scenarios: a machine description, an optional script of platform steps and the
// expected outcome in a golden file, run against the host-linked deliverables or the
// PE images. Used by the scenario suites of every deliverable.
//
// A scenario file (JSON):
//
//   { "description": "setting 0, platform answers 1: write 1 and commit",
//     "machine": "machine.json",            // a file beside the scenario, or inline {...}
//     "patch": [ { "op": "replace", "path": "/devices/0/setting", "value": 2 } ],  // JSON Patch
//     "script": [ { "dispatch": true } ] }  // the default script
//
// Script steps: {"dispatch": true}, {"start_image": "Name"}, {"advance_time_us": N},
// {"exit_boot_services": true}, {"boot_manager": true} (the platform boot manager's phase:
// SetupFormsSignal and the boot maintenance option, recorded under "boot_manager"),
// {"boot_options": true} (the boot manager boots BootNext and BootOrder, recorded under
// "boot").
//
// The golden file "<scenario>.expected.json" holds the parts of the run report that
// matter, in the report's own shape: every member it names must be equal in the report
// (objects member by member, arrays of the same length element by element, everything
// else exactly); a member whose golden value is null must be absent (or null) in the
// report; members it does not name are not compared.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Scenario {
  std::filesystem::path file;
  std::string name;  // file name without ".json"
  std::string description;
  nlohmann::json machine;  // after the patch
  nlohmann::json script;
  std::filesystem::path golden;
};

struct ScenarioOptions {
  std::filesystem::path images_dir;  // empty: host-linked deliverables
  std::filesystem::path state_dir;   // empty: variables in memory only
};

// Reads a scenario (ScenarioError naming the file for anything malformed).
Scenario LoadScenario(const std::filesystem::path& file);
// Every "*.json" scenario in a folder that is not a golden file or a machine, by name.
std::vector<std::filesystem::path> ScenarioFiles(const std::filesystem::path& folder);

// Builds the platform, runs the script and returns the run report, with
// "script_results": the status of each step. A bad machine is a MachineError.
nlohmann::json RunScenario(const Scenario& scenario, const ScenarioOptions& options = {});

// Differences between the golden content and a report, one line each
// ("/devices/bmc/exchanges: expected [...], got [...]"); empty when they agree.
std::vector<std::string> CompareWithGolden(const nlohmann::json& golden, const nlohmann::json& report);
// The report cut to the shape of `golden` (for rewriting a golden file after a
// deliberate change).
nlohmann::json CutToShape(const nlohmann::json& golden, const nlohmann::json& report);

nlohmann::json ReadGolden(const Scenario& scenario);

}  // namespace sim
