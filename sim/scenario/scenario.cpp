#include "sim/scenario/scenario.h"

#include <algorithm>
#include <fstream>

#include "sim/boot_phase/boot_manager_phase.h"
#include "sim/boot_phase/load_option_boot.h"
#include "sim/boot_services/boot_services.h"
#include "sim/core/status_names.h"
#include "sim/machine/machine.h"
#include "sim/platform/platform.h"

namespace sim {
namespace {

using json = nlohmann::json;

json ReadJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw ScenarioError(file.string() + ": cannot be read");
  try {
    return json::parse(in);
  } catch (const json::exception& e) {
    throw ScenarioError(file.string() + ": not valid JSON: " + e.what());
  }
}

constexpr std::string_view kGoldenSuffix = ".expected.json";

bool EndsWith(const std::string& text, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

EFI_STATUS RunStep(Platform& platform, const json& step) {
  if (!step.is_object() || step.size() != 1) throw ScenarioError("a script step is an object with one member");
  const std::string action = step.begin().key();
  const json& argument = step.begin().value();
  if (action == "dispatch") return platform.Dispatch();
  if (action == "start_image") return platform.StartImage(argument.get<std::string>());
  if (action == "exit_boot_services") return platform.ExitBootServices();
  if (action == "boot_manager") {
    RunBootManagerPhase(platform);
    return EFI_SUCCESS;
  }
  if (action == "boot_options") {
    BootLoadOptions(platform);
    return EFI_SUCCESS;
  }
  if (action == "advance_time_us") {
    platform.Boot().AdvanceTime(argument.get<std::uint64_t>() * 1000);
    return EFI_SUCCESS;
  }
  throw ScenarioError("unknown script step \"" + action + "\"");
}

void Compare(const json& golden, const json& report, const std::string& path, std::vector<std::string>& out) {
  if (golden.is_object() && report.is_object()) {
    // Only the golden's members are visited, so extra members in the report are no difference. A
    // null in the golden demands that the member be absent or null.
    for (const auto& [key, value] : golden.items()) {
      const std::string member = path + "/" + key;
      if (value.is_null()) {
        if (report.contains(key) && !report.at(key).is_null())
          out.push_back(member + ": expected absent, got " + report.at(key).dump());
      } else if (!report.contains(key)) out.push_back(member + ": missing from the report");
      else Compare(value, report.at(key), member, out);
    }
    return;
  }
  // Arrays of unequal length fall through to the last test and give one difference that shows both
  // whole, rather than a list of shifted elements.
  if (golden.is_array() && report.is_array() && golden.size() == report.size()) {
    for (std::size_t i = 0; i < golden.size(); ++i) Compare(golden[i], report[i], path + "/" + std::to_string(i), out);
    return;
  }
  if (golden != report) out.push_back(path + ": expected " + golden.dump() + ", got " + report.dump());
}

}  // namespace

Scenario LoadScenario(const std::filesystem::path& file) {
  // Outside the try block, since ReadJson already puts this file's name in its message.
  json document = ReadJson(file);
  Scenario scenario;
  scenario.file = file;
  scenario.name = file.stem().string();
  // "boot.json" is paired with "boot.expected.json" in the same folder.
  scenario.golden = file.parent_path() / (scenario.name + std::string(kGoldenSuffix));
  try {
    scenario.description = document.value("description", "");
    const json& machine = document.at("machine");
    // A string is a path relative to the scenario's folder, which lets scenarios share a machine;
    // anything else is taken as the description itself.
    scenario.machine = machine.is_string() ? ReadJson(file.parent_path() / machine.get<std::string>()) : machine;
    // JSON Patch operations are applied to this scenario's copy, so a shared machine file stays
    // unchanged.
    if (document.contains("patch")) scenario.machine = scenario.machine.patch(document.at("patch"));
    scenario.script = document.value("script", json::array({{{"dispatch", true}}}));
    if (!scenario.script.is_array()) throw ScenarioError("\"script\" is not an array");
  } catch (const json::exception& e) {
    throw ScenarioError(file.string() + ": " + e.what());
  } catch (const ScenarioError& e) {
    throw ScenarioError(file.string() + ": " + e.what());
  }
  return scenario;
}

std::vector<std::filesystem::path> ScenarioFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Golden files also end in ".json" and must be excluded by their longer suffix.
    if (entry.path().extension() != ".json" || EndsWith(name, kGoldenSuffix) || name == "machine.json") continue;
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

json RunScenario(const Scenario& scenario, const ScenarioOptions& options) {
  Machine machine = ParseMachine(scenario.machine.dump(), scenario.file.string(), scenario.file.parent_path());
  Platform platform(machine, PlatformOptions{options.state_dir, options.images_dir});
  json results = json::array();
  for (const json& step : scenario.script) {
    try {
      // A failing status is recorded like any other and the script continues; only exceptions end
      // the run.
      results.push_back(StatusName(RunStep(platform, step)));
    } catch (const json::exception& e) {
      throw ScenarioError(scenario.file.string() + ": script step " + step.dump() + ": " + e.what());
    }
  }
  json report = platform.Report();
  report["script_results"] = results;
  return report;
}

std::vector<std::string> CompareWithGolden(const json& golden, const json& report) {
  std::vector<std::string> differences;
  Compare(golden, report, "", differences);
  return differences;
}

// Reduces a report to the members the golden mentions, with the report's values: golden {"a":1}
// and report {"a":2,"b":3} give {"a":2}. Where the kinds or array lengths differ, the report's
// value is kept whole.
json CutToShape(const json& golden, const json& report) {
  if (golden.is_array() && report.is_array() && golden.size() == report.size()) {
    json cut = json::array();
    for (std::size_t i = 0; i < golden.size(); ++i) cut.push_back(CutToShape(golden[i], report[i]));
    return cut;
  }
  if (!golden.is_object() || !report.is_object()) return report;
  json cut = json::object();
  for (const auto& [key, value] : golden.items())
    if (report.contains(key)) cut[key] = CutToShape(value, report.at(key));
  return cut;
}

json ReadGolden(const Scenario& scenario) { return ReadJson(scenario.golden); }

}  // namespace sim
