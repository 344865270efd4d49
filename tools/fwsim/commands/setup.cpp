// fwsim setup: boots the machine, raises the setup-forms signal point so that drivers
// install their forms, then shows the formset the platform's setup shows (by class
// GUID) in the platform's forms browser, plays a key script (or, on a terminal without
// one, takes the keys typed there) and writes every screen that differs from the one
// before it as text and as PNG. --list prints the installed formsets, their forms and
// their questions instead.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform_records/signal_points.h"
#include "sim/console/key_script.h"
#include "sim/console/screen_image.h"
#include "sim/console/text_console.h"
#include "sim/core/hex_text.h"
#include "sim/core/status_names.h"
#include "sim/hii/browser/form_browser.h"
#include "sim/hii/database/hii_database_device.h"
#include "sim/platform/platform.h"
#include "sim/platform/signal_point_raise.h"
#include "sim/pe/image_calls.h"
#include "sim/runtime/variable_store.h"
#include "tools/fwsim/arguments.h"
#include "tools/fwsim/commands/command.h"
#include "tools/fwsim/machine_run.h"
#include "tools/fwsim/setup_forms.h"
#include "tools/fwsim/terminal/live_machine.h"

namespace fwsim {
namespace {

constexpr char kUsage[] =
    "usage: fwsim setup MACHINE.json [--out DIR] [--state DIR] [--images DIR] [--formset GUID]\n"
    "       fwsim setup MACHINE.json --out DIR --keys SCRIPT [--state DIR] [--images DIR]\n"
    "                   [--formset GUID]\n"
    "       fwsim setup MACHINE.json --list [--state DIR] [--images DIR]\n"
    "\n"
    "Builds the machine, dispatches its images and raises the setup-forms signal point\n"
    "(drivers install their forms there). Then the platform's forms browser shows the\n"
    "formset of the setup class GUID (by default the boot maintenance manager's,\n"
    "642237c7-35d4-472d-8365-12e0ccf27a22).\n"
    "\n"
    "Without --keys, on a terminal, the browser is shown there and takes the keys typed\n"
    "(arrows, Enter, Esc, Tab, PgUp/PgDn, Home/End, +/-, F1 to F12, characters); Ctrl-]\n"
    "ends the run at any moment. With --keys it plays the key script (docs/key-script.md);\n"
    "when the keys run out the browser leaves as Esc would, without saving. DIR receives:\n"
    "\n"
    "  screen-NNN.txt, screen-NNN.png\n"
    "                 every screen that differs from the one before it, as text (the\n"
    "                 selection is marked \">\") and in the system font\n"
    "  report.json    the run report; \"setup\" holds SendForm's status, the action request\n"
    "                 and the screens; devices.<hii-database>.forms_browser every browser\n"
    "                 event (forms opened, callbacks with values and answers, storage\n"
    "                 extracted, submitted, discarded); configuration_routing every routed\n"
    "                 configuration; setup.variable_writes counts the session's variable\n"
    "                 writes and setup.variables_changed lists what they changed\n"
    "\n"
    "  --keys SCRIPT  the keys to press (needed when fwsim does not run on a terminal)\n"
    "  --formset GUID show the formset of this formset or class GUID instead\n"
    "  --list         print the installed formsets, forms, questions and labels\n"
    "  --state DIR    keep non-volatile variables and CMOS in DIR\n"
    "  --images DIR   run DIR/<name>.efi (the PE images) instead of the host-linked code\n"
    "\n"
    "Exit status: 0 the run completed, 1 a file could not be written, 2 bad arguments,\n"
    "machine file, key script or state, or no such formset.";

std::string Utf8(const std::u16string& text) { return sim::Utf16ToUtf8(text); }

EFI_GUID ParseGuidArgument(const std::string& text) {
  unsigned long a = 0;
  unsigned b = 0, c = 0, d[8] = {};
  int used = 0;
  if (std::sscanf(text.c_str(), "%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%n", &a, &b, &c, &d[0], &d[1], &d[2], &d[3],
                  &d[4], &d[5], &d[6], &d[7], &used) != 11 ||
      static_cast<std::size_t>(used) != text.size())
    throw CommandError(2, "--formset " + text + ": not a GUID");
  EFI_GUID guid{static_cast<UINT32>(a), static_cast<UINT16>(b), static_cast<UINT16>(c), {}};
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<UINT8>(d[i]);
  return guid;
}

void PrintFormSets(sim::FormBrowser& browser) {
  std::vector<std::string> errors;
  for (const auto& installed : browser.InstalledFormSets(&errors)) {
    const sim::FormSet& set = installed.formset;
    std::printf("formset %s \"%s\"\n", sim::FormatGuid(set.guid).c_str(),
                Utf8(browser.Text(installed.handle, set.title)).c_str());
    for (const auto& guid : set.class_guids) std::printf("  class %s\n", sim::FormatGuid(guid).c_str());
    for (const auto& store : set.varstores)
      std::printf("  varstore %s \"%s\" %u bytes\n", sim::Hex(store.id).c_str(), store.name.c_str(), store.size);
    for (const auto& form : set.forms) {
      std::printf("  form %s \"%s\"\n", sim::Hex(form.id).c_str(), Utf8(browser.Text(installed.handle, form.title)).c_str());
      for (const auto& s : form.statements) {
        if (s.kind == sim::StatementKind::kLabel) {
          std::printf("    label %s\n", sim::Hex(s.label).c_str());
          continue;
        }
        std::string line = std::string("    ") + sim::StatementKindName(s.kind);
        if (s.is_question) line += " " + sim::Hex(s.question_id);
        line += " \"" + Utf8(browser.Text(installed.handle, s.prompt)) + "\"";
        if (s.kind == sim::StatementKind::kGoto && s.ref_form != 0) line += " -> form " + sim::Hex(s.ref_form);
        if (s.is_question && s.varstore_id != 0)
          line += " varstore " + sim::Hex(s.varstore_id) + " offset " + std::to_string(s.var_offset);
        if (!s.conditions.empty()) line += " (conditional)";
        std::printf("%s\n", line.c_str());
      }
    }
  }
  for (const auto& error : errors) std::printf("refused: %s\n", error.c_str());
}

std::string HexBytes(const std::vector<std::uint8_t>& data) {
  std::string text;
  char digits[3];
  for (std::uint8_t byte : data) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

// The variables the session wrote, deleted or created: name, GUID and the data before
// and after (null when absent).
nlohmann::json ChangedVariables(const std::vector<sim::Variable>& before, const std::vector<sim::Variable>& after) {
  nlohmann::json changed = nlohmann::json::array();
  auto find = [](const std::vector<sim::Variable>& all, const sim::Variable& wanted) -> const sim::Variable* {
    for (const auto& variable : all)
      if (variable.name == wanted.name && variable.guid == wanted.guid) return &variable;
    return nullptr;
  };
  auto entry = [&](const sim::Variable& key, const sim::Variable* old_value, const sim::Variable* new_value) {
    changed.push_back({{"name", Utf8(key.name)},
                       {"guid", sim::FormatGuid(key.guid)},
                       {"before", old_value ? nlohmann::json(HexBytes(old_value->data)) : nlohmann::json()},
                       {"after", new_value ? nlohmann::json(HexBytes(new_value->data)) : nlohmann::json()}});
  };
  for (const auto& variable : after) {
    const sim::Variable* old_value = find(before, variable);
    if (old_value == nullptr || old_value->data != variable.data || old_value->attributes != variable.attributes)
      entry(variable, old_value, &variable);
  }
  for (const auto& variable : before)
    if (find(after, variable) == nullptr) entry(variable, &variable, nullptr);
  return changed;
}

int RunSetup(const std::vector<std::string>& args) {
  ParsedArguments parsed =
      ParseArguments(args, {"--out", "--keys", "--state", "--images", "--formset"}, {"--list"});
  if (parsed.positional.size() != 1) throw CommandError(2, "setup needs one machine file (fwsim setup --help)");
  const bool list = parsed.Has("--list");
  const bool live = !list && !parsed.Has("--keys");
  const std::filesystem::path out = parsed.Value("--out");
  if (!list && !live && out.empty()) throw CommandError(2, "setup needs --out DIR for the screens (or --list)");
  const EFI_GUID wanted = parsed.Has("--formset") ? ParseGuidArgument(parsed.Value("--formset")) : kMaintenanceFormsClass;
  if (live && !LiveTerminal::Available())
    throw CommandError(2, "setup runs on a terminal or plays a key script: give --keys SCRIPT (and --out DIR)");
  std::vector<std::uint32_t> keys;
  if (parsed.Has("--keys")) {
    std::ifstream file(parsed.Value("--keys"), std::ios::binary);
    if (!file) throw CommandError(2, parsed.Value("--keys") + ": cannot be read");
    std::stringstream text;
    text << file.rdbuf();
    std::string error;
    auto parsed_keys = sim::ParseKeyScript(text.str(), &error);
    if (!parsed_keys) throw CommandError(2, parsed.Value("--keys") + ": " + error);
    keys = std::move(*parsed_keys);
  }
  sim::Machine machine = LoadMachine(parsed.positional[0]);
  sim::PlatformOptions options = PlatformOptionsFrom(parsed);
  auto platform = BuildPlatform(machine, options);
  auto* hii = platform->FirstDevice<sim::HiiDatabaseDevice>();
  if (hii == nullptr) throw CommandError(2, machine.file_name + ": the machine has no \"hii-database\" device");
  if (!list && !out.empty()) {
    std::error_code error;
    std::filesystem::create_directories(out, error);
    if (error || !std::filesystem::is_directory(out)) throw CommandError(1, out.string() + ": cannot create the folder");
  }

  platform->Dispatch();
  sim::SignalPointRaise raise;
  platform->RunGuarded([&] {
    raise = sim::RaiseSignalPoint(*platform, kSetupFormsSignal);
    return EFI_SUCCESS;
  });
  sim::FormBrowser& browser = *hii->Browser();
  if (list) {
    PrintFormSets(browser);
    return 0;
  }

  std::vector<std::string> written;
  std::string write_error;
  std::vector<std::string> last;
  platform->Console().SetScreenHook([&] {
    if (out.empty()) return;
    auto lines = platform->Console().ScreenLines();
    if (lines == last) return;
    last = lines;
    char name[32];
    std::snprintf(name, sizeof name, "screen-%03zu", written.size() + 1);
    std::ofstream text(out / (std::string(name) + ".txt"), std::ios::binary | std::ios::trunc);
    for (const auto& line : lines) text << line << '\n';
    if (!text && write_error.empty()) write_error = (out / name).string() + ".txt: cannot be written";
    const std::string problem = sim::WriteConsolePng(platform->Console(), out / (std::string(name) + ".png"));
    if (!problem.empty() && write_error.empty()) write_error = problem;
    written.push_back(name);
  });
  platform->Console().QueueKeys(keys);

  const std::vector<sim::Variable> variables_before = platform->Variables().All();
  const std::uint64_t writes_before = platform->Stats().variable_writes;
  // A page that resets the machine ("Reset System") or image code that faults ends the
  // run: EFI_ABORTED, and the report lists the reset or the fault. So does Ctrl-] on the
  // terminal.
  SetupShown shown;
  bool stopped = false;
  if (live) {
    LiveTerminal terminal;
    LiveMachine machine_view(*platform, terminal, false);
    machine_view.SetStatus("fwsim setup " + machine.name);
    shown = ShowSetupForms(*platform, wanted);
    stopped = machine_view.Stopped();
  } else {
    shown = ShowSetupForms(*platform, wanted);
  }
  const EFI_STATUS status = shown.status;
  const EFI_BROWSER_ACTION_REQUEST request = shown.request;
  const std::vector<std::string>& refused = shown.refused;
  platform->Console().SetScreenHook({});
  const nlohmann::json changed = ChangedVariables(variables_before, platform->Variables().All());
  const std::uint64_t writes = platform->Stats().variable_writes - writes_before;
  try {
    platform->SaveState();
  } catch (const sim::StateError& problem) {
    throw CommandError(1, problem.what());
  }

  nlohmann::json report = platform->Report();
  report["setup"] = {{"formset", sim::FormatGuid(wanted)},
                     {"setup_forms_signal", {{"registry_found", raise.registry_found},
                                             {"point_found", raise.point_found},
                                             {"handlers_called", raise.handlers_called}}},
                     {"send_form", sim::StatusName(status)},
                     {"action_request", sim::ActionRequestName(request)},
                     {"keys_left", platform->Console().KeysLeft()},
                     {"variable_writes", writes},
                     {"variables_changed", changed},
                     {"refused_packages", refused},
                     {"screens", written}};
  report["setup"]["stopped_at_terminal"] = stopped;
  if (!out.empty()) WriteJsonFile(out / "report.json", report);
  if (!write_error.empty()) throw CommandError(1, write_error);

  std::printf("machine %s\n", machine.name.c_str());
  std::printf("  setup forms signal: %zu handler(s) called\n", raise.handlers_called);
  for (const auto& problem : refused) std::printf("  refused: %s\n", problem.c_str());
  std::printf("  SendForm %s: %s, action request %s, %zu screen(s)\n", sim::FormatGuid(wanted).c_str(),
              sim::StatusName(status).c_str(), sim::ActionRequestName(request).c_str(), written.size());
  PrintEarlyEnd(*platform);
  if (stopped) std::printf("  stopped at the terminal (%s)\n", kQuitKeyName);
  if (!out.empty()) std::printf("report: %s\n", (out / "report.json").string().c_str());
  if (status == EFI_NOT_FOUND) throw CommandError(2, "no installed formset has the GUID " + sim::FormatGuid(wanted));
  return 0;
}

FWSIM_COMMAND(setup, "show a machine's setup forms in the forms browser, keys typed or from a script", kUsage, RunSetup);

}  // namespace
}  // namespace fwsim
