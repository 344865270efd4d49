// fwsim explain: tells, per boot option, what the last run (its report in the state
// folder) or a new run (--boot) did to it and why: its state before and after
// (description, device path, place in BootOrder and PhysicalBootOrder) and the driver's
// decisions with their rules, as the driver told them on the debug trace.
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
#include "tools/fwsim/run_report_file.h"

namespace fwsim {
namespace {

using nlohmann::json;

// Compares two snapshots of a machine's boot options, each a map from option number to JSON state,
// and joins them with the decision list of a run report into one JSON tree. RunExplain gets the
// snapshots and report from either a fresh boot or a saved report; both paths fill the same
// ExplainedRun, so the later steps need not know which was taken. Explanation builds the tree, and
// the text printer and the JSON output both work from it. The first snapshot has to be taken
// before the machine runs and the second after it. Bad arguments and a report of another machine
// leave as CommandError with status 2.
constexpr char kUsage[] =
    "usage: fwsim explain MACHINE.json --state DIR [--json] [--report FILE]\n"
    "       fwsim explain MACHINE.json --state DIR --boot [--json] [--images DIR] [--report FILE]\n"
    "                     [--unplug NAME[,NAME...]]\n"
    "\n"
    "Reads the report of the last run in the state folder (DIR/report.json, written by\n"
    "fwsim boot, fwsim setup or an earlier fwsim explain --boot) and prints, for every boot\n"
    "option that run touched or found, its history in the run; it changes nothing. With\n"
    "--boot it first boots the machine as fwsim boot does (same options, same state folder,\n"
    "a new report) and explains that run.\n"
    "\n"
    "  Boot0003 \"EFI USB Device\": deleted\n"
    "    before: \"EFI USB Device\" UsbWwid(0x781,0x5581,0x0,\"4C530001\")  BootOrder #2\n"
    "    after:  (no option)\n"
    "    deleted: device not present\n"
    "\n"
    "before and after give the description, the device path as text and the option's\n"
    "place in BootOrder and PhysicalBootOrder (1 is first); then come the driver's\n"
    "decisions in the order it made them (\"kept\", \"deleted\", \"created\", \"renamed\",\n"
    "\"merged\", each with the rule that made it; an option that existed and was only\n"
    "put back in BootOrder is \"listed again\"), and at the end the options created.\n"
    "The decisions are the \"BootDecision:\" lines of the debug trace: the machine needs a\n"
    "trace channel device with tracing enabled, and without one explain says so instead\n"
    "of reasons; docs/decision-trace.md describes them.\n"
    "\n"
    "  --state DIR    the state folder (variables and CMOS) of the earlier boots; required\n"
    "  --boot         boot the machine again first (rewrites the state folder and report)\n"
    "  --json         print the same as JSON: {\"machine\", \"options\": [{\"option\",\n"
    "                 \"before\", \"after\", \"decisions\": [{\"decision\", \"rule\"}]}],\n"
    "                 \"created\": [\"0005\"]}; before/after are null for no option;\n"
    "                 \"note\" tells why there are no reasons; a decision made more\n"
    "                 than once is told once, with \"count\"\n"
    "  --report FILE  the run report to read, or with --boot to write (default DIR/report.json)\n"
    "  --images DIR   with --boot: run DIR/<name>.efi (the PE images) instead of the\n"
    "                 host-linked code\n"
    "  --unplug NAMES with --boot: the machine without these devices (as fwsim boot)\n"
    "\n"
    "Exit status: 0 explained, 1 the report or state could not be written, 2 bad\n"
    "arguments, machine file, state or report.";

// Zero-padded uppercase hex, the form used after "Boot" in option names: 3 gives "0003", 26 gives
// "001A". ParseNumber turns it back.
std::string NumberText(std::uint16_t number) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", number);
  return text;
}

std::optional<std::uint16_t> ParseNumber(const std::string& text) {
  // Four hex digits reach 0xFFFF at most, so the narrowing cast below loses nothing.
  if (text.size() != 4) return std::nullopt;
  try {
    return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
  } catch (const std::exception&) {
    // std::stoul throws when the text does not start with a number; callers skip such an option
    // instead of ending the command.
    return std::nullopt;
  }
}

// An order list variable (any vendor GUID) as option numbers; empty when missing.
std::vector<std::uint16_t> OrderList(const sim::VariableStore& variables, std::u16string_view name) {
  std::vector<std::uint16_t> list;
  for (const auto& variable : variables.All()) {
    if (variable.name != name) continue;
    // Two bytes per entry, low byte first: 03 00 01 00 gives 0x0003, 0x0001. Testing i + 1 against
    // the size ignores an odd last byte and also holds for empty data, where size() - 1 would wrap
    // around.
    for (std::size_t i = 0; i + 1 < variable.data.size(); i += 2)
      list.push_back(static_cast<std::uint16_t>(variable.data[i] | (variable.data[i + 1] << 8)));
    // Only the first variable of this name counts; lists under different vendor GUIDs are not
    // joined.
    break;
  }
  return list;
}

// The place counted from 1, or null when the number is not listed. With the list 3, 1, 3 the
// number 3 gives 1, its first place, and 5 gives null.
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
    // Both places are set for every option, null when unlisted, so later code can index these keys
    // without testing for them.
    json state = {{"boot_order", Position(boot_order, *number)}, {"physical_boot_order", Position(physical, *number)}};
    if (option.value("malformed", false)) {
      // A malformed option gets no description or device_path key. Whoever reads those two must
      // test "malformed" first, as StateText, ListedAgain and PrintExplanation do.
      state["malformed"] = true;
    } else {
      state["description"] = option.value("description", std::string());
      state["device_path"] = option.value("device_path", std::string());
    }
    options[*number] = std::move(state);
  }
  return options;
}

// A decision the option already has (a repeated BootOrder entry dropped again, the same
// duplicate deleted again) is told once, with how often it was made.
void AddDecision(json& decisions, const json& decision) {
  for (auto& made : decisions) {
    if (made["decision"] != decision["decision"] || made["rule"] != decision["rule"]) continue;
    // A missing count stands for one, so the first repeat writes 2 and the next 3. A decision made
    // once never carries the key.
    made["count"] = made.value("count", 1) + 1;
    return;
  }
  // Only these two fields are copied; the option number is left out because the entry holding the
  // list already names it.
  decisions.push_back({{"decision", decision["decision"]}, {"rule", decision["rule"]}});
}

// An option the run found with the same description and device path it left, which it
// only put (back) in BootOrder: "created" in the driver's words, but nothing was made.
bool ListedAgain(const json& entry) {
  const json& before = entry["before"];
  const json& after = entry["after"];
  // This test has to come first: the lookups below need an object on both sides, with a
  // description and a device path in it.
  if (before.is_null() || after.is_null() || before.value("malformed", false) || after.value("malformed", false))
    return false;
  // The option must go from no place in BootOrder to some place. One that moves from #3 to #1 does
  // not qualify, and Outcome calls it "changed".
  return before["description"] == after["description"] && before["device_path"] == after["device_path"] &&
         before["boot_order"].is_null() && !after["boot_order"].is_null();
}

json Explanation(const std::map<std::uint16_t, json>& before, const std::map<std::uint16_t, json>& after,
                 const json& decisions) {
  std::map<std::uint16_t, json> entries;
  // Finds or makes the entry of an option. The returned reference stays valid while further
  // entries are added, because std::map does not move its elements.
  auto entry = [&](std::uint16_t number) -> json& {
    json& e = entries[number];
    // operator[] has just inserted a null value if the number is new, so null marks an entry still
    // to be filled from the snapshots.
    if (e.is_null()) {
      e = {{"option", NumberText(number)}, {"decisions", json::array()}};
      auto b = before.find(number);
      auto a = after.find(number);
      e["before"] = b != before.end() ? b->second : json(nullptr);
      e["after"] = a != after.end() ? a->second : json(nullptr);
    }
    return e;
  };
  // These two loops give an entry to every option of either snapshot, including those no decision
  // mentions.
  for (const auto& [number, state] : before) entry(number);
  for (const auto& [number, state] : after) entry(number);
  json created = json::array();
  for (const auto& decision : decisions) {
    auto number = ParseNumber(decision["option"].get<std::string>());
    if (!number) continue;
    // A decision may name an option found in neither snapshot, such as one created and deleted
    // within the run. It still gets an entry, with before and after both null.
    json& option = entry(*number);
    if (decision["decision"] == "created" && ListedAgain(option)) {
      // The decision is reworded here, and the continue keeps the number out of the created list,
      // since the option was there already.
      AddDecision(option["decisions"],
                  {{"decision", "listed again"}, {"rule", "the option existed; BootOrder lists it"}});
      continue;
    }
    AddDecision(option["decisions"], decision);
    if (decision["decision"] == "created") created.push_back(decision["option"]);
  }
  json options = json::array();
  // The map is walked in ascending option number, which sets the output order. The entries are
  // moved out, so the map must not be read after this.
  for (auto& [number, e] : entries) options.push_back(std::move(e));
  return {{"options", options}, {"created", created}};
}

std::string StateText(const json& state) {
  if (state.is_null()) return "(no option)";
  // Only the chosen branch is evaluated, so the absent description of a malformed option is never
  // read. Its places in the order lists are still added below.
  std::string text = state.value("malformed", false) ? std::string("(malformed option)")
                                                     : "\"" + state["description"].get<std::string>() + "\" " +
                                                           state["device_path"].get<std::string>();
  if (!state["boot_order"].is_null()) text += "  BootOrder #" + std::to_string(state["boot_order"].get<int>());
  if (!state["physical_boot_order"].is_null())
    text += "  PhysicalBootOrder #" + std::to_string(state["physical_boot_order"].get<int>());
  return text;
}

// One word for what happened to the option in this run.
std::string Outcome(const json& entry) {
  const json& before = entry["before"];
  const json& after = entry["after"];
  // Reached by options known only from a decision, as they have no state on either side.
  if (before.is_null() && after.is_null()) return "not kept";
  if (before.is_null()) return "created";
  if (after.is_null()) return "deleted";
  // Must come before the comparison below: an option listed again differs in boot_order and would
  // otherwise be called "changed".
  if (ListedAgain(entry)) return "listed again";
  // The comparison covers the places too, so an option that only moved from #2 to #1 is "changed".
  return before == after ? "unchanged" : "changed";
}

// The run to explain: the options before and after it and its report.
struct ExplainedRun {
  std::string machine;
  std::map<std::uint16_t, json> before;
  std::map<std::uint16_t, json> after;
  // Explanation takes the decisions from here, and ReasonsNote looks at its devices, decisions and
  // trace.
  json report;
};

std::filesystem::path ReportFile(const ParsedArguments& parsed) {
  std::filesystem::path report_file = parsed.Value("--report");
  // An empty --report value means the default, so a state folder "st" gives st/report.json. The
  // same path is written with --boot and read without it, which lets a later explain find the
  // report of this one.
  return report_file.empty() ? std::filesystem::path(parsed.Value("--state")) / "report.json" : report_file;
}

ExplainedRun BootAndExplain(const ParsedArguments& parsed) {
  sim::Machine machine = LoadMachine(parsed.positional[0]);
  // The devices have to go before BuildPlatform, which makes the platform from this description.
  if (parsed.Has("--unplug")) Unplug(machine, parsed.Value("--unplug"));
  auto platform = BuildPlatform(machine, PlatformOptionsFrom(parsed));
  // The before snapshot is taken here, ahead of RunMachine. It is a copy in JSON, so the run
  // cannot alter it; the two empty members are filled afterwards.
  ExplainedRun run{machine.name, Snapshot(platform->Variables()), {}, {}};
  // The explanation is of the boot options the run leaves; booting them would consume
  // BootNext and hand the machine to a loader, which is not what is being explained.
  machine.boot_load_options = false;
  RunMachine(*platform, machine);
  run.after = Snapshot(platform->Variables());
  run.report = platform->Report();
  WriteJsonFile(ReportFile(parsed), run.report);
  return run;
}

ExplainedRun ReadLastRun(const ParsedArguments& parsed) {
  // The machine file must still be one (it names the run); nothing of it is built.
  const sim::Machine machine = LoadMachine(parsed.positional[0]);
  const std::filesystem::path file = ReportFile(parsed);
  const json report = ReadRunReport(file);
  // Stops the options of one machine from being explained under the name of another, for instance
  // with the wrong state folder. A report without a machine name counts as having an empty one.
  if (report.value("machine", std::string()) != machine.name)
    throw CommandError(2, file.string() + ": the report of machine \"" + report.value("machine", std::string()) +
                              "\", not \"" + machine.name + "\"");
  // Used for both stores and declared before them, so it is destroyed after them.
  sim::Instruments instruments;
  const auto before = StoreFromReport(report, "variables_at_start", file, instruments);
  const auto after = StoreFromReport(report, "variables", file, instruments);
  // Snapshot returns values of its own, so the result does not depend on the two stores, which end
  // with this function.
  return {machine.name, Snapshot(*before), Snapshot(*after), report};
}

// Why the decisions are missing, when the machine could not tell them.
std::string ReasonsNote(const json& report) {
  bool channel = false;
  // Kept in a named variable because items() refers to the object it is called on and does not
  // copy it.
  const json devices = report.value("devices", json::object());
  for (const auto& [name, device] : devices.items())
    channel = channel || device.value("kind", std::string()) == "trace-channel";
  // Tested before the trace, since without a channel the advice to enable tracing on the device
  // would not apply.
  if (!channel)
    return "reasons: none, the machine has no trace channel: the driver's decisions reach the report "
           "through a \"trace-channel\" device with tracing enabled (docs/decision-trace.md)";
  // Both must be empty. Trace lines without any decision mean that tracing worked and no decision
  // was reported, which needs no note.
  if (report.value("decisions", json::array()).empty() && report.value("trace", json::array()).empty())
    return "reasons: none, the trace channel carried no lines: enable tracing in the device's \"enable\" "
           "(docs/decision-trace.md)";
  return {};
}

void PrintExplanation(const json& explanation) {
  for (const auto& entry : explanation["options"]) {
    // A deleted option is titled with the description it had before. If both sides are null, the
    // title is an empty pair of quotes.
    const json& shown = entry["after"].is_null() ? entry["before"] : entry["after"];
    std::string description =
        shown.is_null() || shown.value("malformed", false) ? std::string() : shown["description"].get<std::string>();
    std::printf("Boot%s \"%s\": %s\n", entry["option"].get<std::string>().c_str(), description.c_str(),
                Outcome(entry).c_str());
    std::printf("  before: %s\n", StateText(entry["before"]).c_str());
    std::printf("  after:  %s\n", StateText(entry["after"]).c_str());
    for (const auto& decision : entry["decisions"]) {
      // The count is shown only from two on: 3 adds " (3 times)". The temporary string behind
      // c_str() lives until the printf call has finished.
      const int count = decision.value("count", 1);
      std::printf("  %s: %s%s\n", decision["decision"].get<std::string>().c_str(),
                  decision["rule"].get<std::string>().c_str(),
                  count > 1 ? (" (" + std::to_string(count) + " times)").c_str() : "");
    }
  }
  std::string created;
  // Each number brings its own leading space, giving "created: Boot0005 Boot0006"; the " none"
  // below has one for the same reason.
  for (const auto& number : explanation["created"]) created += " Boot" + number.get<std::string>();
  std::printf("created:%s\n", created.empty() ? " none" : created.c_str());
}

int RunExplain(const std::vector<std::string>& args) {
  ParsedArguments parsed = ParseArguments(args, {"--state", "--report", "--images", "--unplug"}, {"--json", "--boot"});
  // The argument checks come before any machine is loaded or booted, so a command refused here
  // leaves the state folder as it was.
  if (parsed.positional.size() != 1) throw CommandError(2, "explain needs one machine file (fwsim explain --help)");
  if (!parsed.Has("--state")) throw CommandError(2, "explain needs --state DIR (fwsim explain --help)");
  if (!parsed.Has("--boot") && (parsed.Has("--images") || parsed.Has("--unplug")))
    throw CommandError(2, "--images and --unplug change a run: they go with --boot (fwsim explain --help)");
  const ExplainedRun run = parsed.Has("--boot") ? BootAndExplain(parsed) : ReadLastRun(parsed);

  json explanation = Explanation(run.before, run.after, run.report["decisions"]);
  // Added here because Explanation sees only the options and decisions, not the machine they
  // belong to.
  explanation["machine"] = run.machine;
  const std::string note = ReasonsNote(run.report);
  // The key is present only when there is something to tell; readers of the JSON should treat it
  // as optional.
  if (!note.empty()) explanation["note"] = note;
  if (parsed.Has("--json")) {
    // The note is already inside the tree in this mode, while the text branch prints it separately
    // as its last line.
    std::printf("%s\n", explanation.dump(2).c_str());
  } else {
    std::printf("machine %s\n", run.machine.c_str());
    PrintExplanation(explanation);
    if (!note.empty()) std::printf("%s\n", note.c_str());
  }
  return 0;
}

FWSIM_COMMAND(explain, "boot a machine and tell why each boot option was kept, deleted, created or renamed", kUsage,
              RunExplain);

}  // namespace
}  // namespace fwsim
