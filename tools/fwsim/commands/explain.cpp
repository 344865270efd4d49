// fwsim explain: boots a machine like fwsim boot and tells, per boot option, what this run
// did to it and why: its state before and after (description, device path, place in
// BootOrder and PhysicalBootOrder) and the driver's decisions with their rules, as the
// driver told them on the debug trace.
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "sim/boot_phase/boot_options_view.h"
#include "sim/platform/decision_trace.h"
#include "sim/platform/platform.h"
#include "sim/runtime/variable_store.h"
#include "tools/fwsim/arguments.h"
#include "tools/fwsim/commands/command.h"
#include "tools/fwsim/machine_run.h"

namespace fwsim {
namespace {

using nlohmann::json;

constexpr char kUsage[] =
    "usage: fwsim explain MACHINE.json --state DIR [--json] [--images DIR] [--report FILE]\n"
    "                     [--unplug NAME[,NAME...]]\n"
    "\n"
    "Boots the machine as fwsim boot does (same options, same state folder) and prints,\n"
    "for every boot option this run touched or found, its history in the run:\n"
    "\n"
    "  Boot0003 \"EFI USB Device\": deleted\n"
    "    before: \"EFI USB Device\" UsbWwid(0x781,0x5581,0x0,\"4C530001\")  BootOrder #2\n"
    "    after:  (no option)\n"
    "    deleted: device not present\n"
    "\n"
    "before and after give the description, the device path as text and the option's\n"
    "place in BootOrder and PhysicalBootOrder (1 is first); then come the driver's\n"
    "decisions in the order it made them (\"kept\", \"deleted\", \"created\", \"renamed\",\n"
    "\"merged\", each with the rule that made it), and at the end the options created.\n"
    "The decisions are the \"BootDecision:\" lines of the debug trace (the machine needs a\n"
    "trace channel device with tracing enabled); docs/decision-trace.md describes them.\n"
    "\n"
    "  --state DIR    the state folder (variables and CMOS) of the earlier boots; required\n"
    "  --json         print the same as JSON: {\"machine\", \"options\": [{\"option\",\n"
    "                 \"before\", \"after\", \"decisions\": [{\"decision\", \"rule\"}]}],\n"
    "                 \"created\": [\"0005\"]}; before/after are null for no option\n"
    "  --images DIR   run DIR/<name>.efi (the PE images) instead of the host-linked code\n"
    "  --report FILE  where the run report goes (default DIR/report.json)\n"
    "  --unplug NAMES the machine without these devices (as fwsim boot)\n"
    "\n"
    "Exit status: 0 the run completed, 1 the report or state could not be written,\n"
    "2 bad arguments, machine file or state.";

std::string NumberText(std::uint16_t number) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", number);
  return text;
}

std::optional<std::uint16_t> ParseNumber(const std::string& text) {
  if (text.size() != 4) return std::nullopt;
  try {
    return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// An order list variable (any vendor GUID) as option numbers; empty when missing.
std::vector<std::uint16_t> OrderList(const sim::VariableStore& variables, std::u16string_view name) {
  std::vector<std::uint16_t> list;
  for (const auto& variable : variables.All()) {
    if (variable.name != name) continue;
    for (std::size_t i = 0; i + 1 < variable.data.size(); i += 2)
      list.push_back(static_cast<std::uint16_t>(variable.data[i] | (variable.data[i + 1] << 8)));
    break;
  }
  return list;
}

json Position(const std::vector<std::uint16_t>& list, std::uint16_t number) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == number) return i + 1;
  return nullptr;
}

// Option number -> {"description", "device_path", "boot_order", "physical_boot_order"}.
std::map<std::uint16_t, json> Snapshot(const sim::VariableStore& variables) {
  std::map<std::uint16_t, json> options;
  const json described = sim::DescribeBootOptions(variables);
  const auto boot_order = OrderList(variables, u"BootOrder");
  const auto physical = OrderList(variables, u"PhysicalBootOrder");
  for (const auto& option : described["options"]) {
    auto number = ParseNumber(option.value("number", std::string()));
    if (!number) continue;
    json state = {{"boot_order", Position(boot_order, *number)},
                  {"physical_boot_order", Position(physical, *number)}};
    if (option.value("malformed", false)) {
      state["malformed"] = true;
    } else {
      state["description"] = option.value("description", std::string());
      state["device_path"] = option.value("device_path", std::string());
    }
    options[*number] = std::move(state);
  }
  return options;
}

json Explanation(const std::map<std::uint16_t, json>& before, const std::map<std::uint16_t, json>& after,
                 const json& decisions) {
  std::map<std::uint16_t, json> entries;
  auto entry = [&](std::uint16_t number) -> json& {
    json& e = entries[number];
    if (e.is_null()) {
      e = {{"option", NumberText(number)}, {"decisions", json::array()}};
      auto b = before.find(number);
      auto a = after.find(number);
      e["before"] = b != before.end() ? b->second : json(nullptr);
      e["after"] = a != after.end() ? a->second : json(nullptr);
    }
    return e;
  };
  for (const auto& [number, state] : before) entry(number);
  for (const auto& [number, state] : after) entry(number);
  json created = json::array();
  for (const auto& decision : decisions) {
    auto number = ParseNumber(decision["option"].get<std::string>());
    if (!number) continue;
    entry(*number)["decisions"].push_back({{"decision", decision["decision"]}, {"rule", decision["rule"]}});
    if (decision["decision"] == "created") created.push_back(decision["option"]);
  }
  json options = json::array();
  for (auto& [number, e] : entries) options.push_back(std::move(e));
  return {{"options", options}, {"created", created}};
}

std::string StateText(const json& state) {
  if (state.is_null()) return "(no option)";
  std::string text = state.value("malformed", false)
                         ? std::string("(malformed option)")
                         : "\"" + state["description"].get<std::string>() + "\" " + state["device_path"].get<std::string>();
  if (!state["boot_order"].is_null()) text += "  BootOrder #" + std::to_string(state["boot_order"].get<int>());
  if (!state["physical_boot_order"].is_null())
    text += "  PhysicalBootOrder #" + std::to_string(state["physical_boot_order"].get<int>());
  return text;
}

// One word for what happened to the option in this run.
std::string Outcome(const json& entry) {
  const json& before = entry["before"];
  const json& after = entry["after"];
  if (before.is_null() && after.is_null()) return "not kept";
  if (before.is_null()) return "created";
  if (after.is_null()) return "deleted";
  return before == after ? "unchanged" : "changed";
}

void PrintExplanation(const json& explanation) {
  for (const auto& entry : explanation["options"]) {
    const json& shown = entry["after"].is_null() ? entry["before"] : entry["after"];
    std::string description =
        shown.is_null() || shown.value("malformed", false) ? std::string() : shown["description"].get<std::string>();
    std::printf("Boot%s \"%s\": %s\n", entry["option"].get<std::string>().c_str(), description.c_str(),
                Outcome(entry).c_str());
    std::printf("  before: %s\n", StateText(entry["before"]).c_str());
    std::printf("  after:  %s\n", StateText(entry["after"]).c_str());
    for (const auto& decision : entry["decisions"])
      std::printf("  %s: %s\n", decision["decision"].get<std::string>().c_str(),
                  decision["rule"].get<std::string>().c_str());
  }
  std::string created;
  for (const auto& number : explanation["created"]) created += " Boot" + number.get<std::string>();
  std::printf("created:%s\n", created.empty() ? " none" : created.c_str());
}

int RunExplain(const std::vector<std::string>& args) {
  ParsedArguments parsed = ParseArguments(args, {"--state", "--report", "--images", "--unplug"}, {"--json"});
  if (parsed.positional.size() != 1) throw CommandError(2, "explain needs one machine file (fwsim explain --help)");
  if (!parsed.Has("--state")) throw CommandError(2, "explain needs --state DIR (fwsim explain --help)");
  sim::Machine machine = LoadMachine(parsed.positional[0]);
  if (parsed.Has("--unplug")) Unplug(machine, parsed.Value("--unplug"));
  sim::PlatformOptions options = PlatformOptionsFrom(parsed);
  auto platform = BuildPlatform(machine, options);

  const auto before = Snapshot(platform->Variables());
  // The explanation is of the boot options the run leaves; booting them would consume
  // BootNext and hand the machine to a loader, which is not what is being explained.
  machine.boot_load_options = false;
  RunMachine(*platform, machine);
  const auto after = Snapshot(platform->Variables());
  const json report = platform->Report();
  std::filesystem::path report_file = parsed.Value("--report");
  if (report_file.empty()) report_file = options.state_dir / "report.json";
  WriteJsonFile(report_file, report);

  json explanation = Explanation(before, after, report["decisions"]);
  explanation["machine"] = machine.name;
  if (parsed.Has("--json")) {
    std::printf("%s\n", explanation.dump(2).c_str());
  } else {
    std::printf("machine %s\n", machine.name.c_str());
    PrintExplanation(explanation);
  }
  return 0;
}

FWSIM_COMMAND(explain, "boot a machine and tell why each boot option was kept, deleted, created or renamed", kUsage,
              RunExplain);

}  // namespace
}  // namespace fwsim
