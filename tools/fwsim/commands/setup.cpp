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
#include "sim/pe/image_calls.h"
#include "sim/platform/platform.h"
#include "sim/platform/signal_point_raise.h"
#include "sim/runtime/variable_store.h"
#include "tools/fwsim/arguments.h"
#include "tools/fwsim/commands/command.h"
#include "tools/fwsim/machine_run.h"
#include "tools/fwsim/setup_forms.h"
#include "tools/fwsim/terminal/live_machine.h"

namespace fwsim {
namespace {

// Turns one command line into one simulated setup session and its report. RunSetup first has the
// arguments checked into a SetupRequest, then builds the machine, lets the drivers install their
// forms, and either lists the formsets or shows one in the browser. During the session the
// console's screen hook feeds ScreenWriter, while ShowForms compares the variable store before and
// after. Problems leave as CommandError, whose number is the exit status in the usage text below.
// A GUID that matches no formset is reported last, once the report is written.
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

// The scan must fill all 11 fields and end exactly at the end of the text. %n stores how many
// characters were read, so a 36-character GUID followed by "x" fills every field but leaves used
// at 36 against a size of 37, and is refused.
EFI_GUID ParseGuidArgument(const std::string& text) {
  unsigned long a = 0;
  unsigned b = 0, c = 0, d[8] = {};
  int used = 0;
  if (std::sscanf(text.c_str(), "%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%n", &a, &b, &c, &d[0], &d[1], &d[2], &d[3],
                  &d[4], &d[5], &d[6], &d[7], &used) != 11 ||
      static_cast<std::size_t>(used) != text.size())
    throw CommandError(2, "--formset " + text + ": not a GUID");
  EFI_GUID guid{static_cast<UINT32>(a), static_cast<UINT16>(b), static_cast<UINT16>(c), {}};
  // %x stores a whole unsigned int, so the bytes are scanned into d and narrowed here; scanning
  // straight into Data4 would write past each UINT8.
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<UINT8>(d[i]);
  return guid;
}

// Titles and prompts are looked up under the handle of the formset they belong to. What
// InstalledFormSets puts into errors is printed after the whole listing.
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
      std::printf("  form %s \"%s\"\n", sim::Hex(form.id).c_str(),
                  Utf8(browser.Text(installed.handle, form.title)).c_str());
      for (const auto& s : form.statements) {
        // A label is printed from its label number alone; the continue keeps it away from the
        // prompt and question fields below.
        if (s.kind == sim::StatementKind::kLabel) {
          std::printf("    label %s\n", sim::Hex(s.label).c_str());
          continue;
        }
        std::string line = std::string("    ") + sim::StatementKindName(s.kind);
        if (s.is_question) line += " " + sim::Hex(s.question_id);
        line += " \"" + Utf8(browser.Text(installed.handle, s.prompt)) + "\"";
        // A ref_form of 0 means that no target form is known here, so such a goto shows only its
        // prompt.
        if (s.kind == sim::StatementKind::kGoto && s.ref_form != 0) line += " -> form " + sim::Hex(s.ref_form);
        // A varstore_id of 0 counts as no storage, and the question is then listed without store
        // and offset.
        if (s.is_question && s.varstore_id != 0)
          line += " varstore " + sim::Hex(s.varstore_id) + " offset " + std::to_string(s.var_offset);
        // The conditions are not evaluated here; the mark only says that the statement has some.
        if (!s.conditions.empty()) line += " (conditional)";
        std::printf("%s\n", line.c_str());
      }
    }
  }
  for (const auto& error : errors) std::printf("refused: %s\n", error.c_str());
}

// Gives two lower-case digits per byte in storage order, without separators: the bytes 05 00
// become "0500". Empty data gives an empty string, which the report keeps apart from the null of
// an absent variable.
std::string HexBytes(const std::vector<std::uint8_t>& data) {
  std::string text;
  // Room for two digits and the terminator that snprintf adds.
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
  // Name and GUID together identify a variable, so one name under two GUIDs counts as two
  // variables. The result points into the list passed in, and null means absent.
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
  // The first pass finds what was created or modified. Attributes count as well: a variable stored
  // again with the same bytes but other attributes is listed, with equal before and after data.
  for (const auto& variable : after) {
    const sim::Variable* old_value = find(before, variable);
    if (old_value == nullptr || old_value->data != variable.data || old_value->attributes != variable.attributes)
      entry(variable, old_value, &variable);
  }
  // Deleted variables are found only in the older list, hence a second pass. A variable changed
  // and then set back to its old value appears in neither pass, so the write count can exceed the
  // number of entries.
  for (const auto& variable : before)
    if (find(after, variable) == nullptr) entry(variable, &variable, nullptr);
  return changed;
}

// What the command line asks for.
struct SetupRequest {
  std::string machine_file;
  bool list = false;
  bool live = false;  // the keys come from the terminal
  // Empty means that no files are written. ParseSetupRequest allows that only for --list and live
  // runs.
  std::filesystem::path out;
  // ParseSetupRequest fills this from --formset or from kMaintenanceFormsClass, so it does not
  // stay zero.
  EFI_GUID formset{};
  // Stays empty in a live run. With --list a given script is still read and checked, but RunSetup
  // returns before queuing it.
  std::vector<std::uint32_t> keys;
  ParsedArguments arguments;  // --state and --images, taken after the machine file loads
};

std::vector<std::uint32_t> ReadKeyScript(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw CommandError(2, path + ": cannot be read");
  std::stringstream text;
  // An empty file inserts nothing and sets failbit on text, but str() still gives an empty string,
  // so ParseKeyScript decides what an empty script means.
  text << file.rdbuf();
  std::string error;
  auto keys = sim::ParseKeyScript(text.str(), &error);
  if (!keys) throw CommandError(2, path + ": " + error);
  // The implicit move on return covers only a named local itself; without std::move, returning
  // *keys would copy the keys.
  return std::move(*keys);
}

// Everything that can be judged without the machine file is judged here, so a bad option, GUID or
// key script stops the command before a machine is built.
SetupRequest ParseSetupRequest(const std::vector<std::string>& args) {
  ParsedArguments parsed = ParseArguments(args, {"--out", "--keys", "--state", "--images", "--formset"}, {"--list"});
  if (parsed.positional.size() != 1) throw CommandError(2, "setup needs one machine file (fwsim setup --help)");
  SetupRequest request;
  request.machine_file = parsed.positional[0];
  request.list = parsed.Has("--list");
  // Live is the mode left over when neither --list nor --keys is given. --out plays no part in the
  // choice, so a live run with --out also saves its screens.
  request.live = !request.list && !parsed.Has("--keys");
  request.out = parsed.Value("--out");
  // Only a scripted run must name a folder: a live run shows its screens on the terminal and a
  // listing has none.
  if (!request.list && !request.live && request.out.empty())
    throw CommandError(2, "setup needs --out DIR for the screens (or --list)");
  request.formset = parsed.Has("--formset") ? ParseGuidArgument(parsed.Value("--formset")) : kMaintenanceFormsClass;
  if (request.live && !LiveTerminal::Available())
    throw CommandError(2, "setup runs on a terminal or plays a key script: give --keys SCRIPT (and --out DIR)");
  if (parsed.Has("--keys")) request.keys = ReadKeyScript(parsed.Value("--keys"));
  // The move has to come last, because the lines above still read parsed.
  request.arguments = std::move(parsed);
  return request;
}

void CreateOutFolder(const std::filesystem::path& out) {
  // An existing folder is no error, so a run can go into the same folder again. The error_code
  // overload lets a failed creation end as status 1 instead of a filesystem exception, and the
  // directory test catches a path that names a file.
  std::error_code error;
  std::filesystem::create_directories(out, error);
  if (error || !std::filesystem::is_directory(out)) throw CommandError(1, out.string() + ": cannot create the folder");
}

// Writes every screen that differs from the one before it into the --out folder, as
// screen-NNN.txt and screen-NNN.png; the first problem writing one is kept.
class ScreenWriter {
 public:
  // Keeps a reference to the console, which must therefore outlive the writer.
  ScreenWriter(sim::TextConsole& console, std::filesystem::path out) : console_(console), out_(std::move(out)) {}

  void OnScreen() {
    if (out_.empty()) return;
    auto lines = console_.ScreenLines();
    // Each screen is compared only with the last one kept, and only by its text lines. The
    // sequence A, A, B, A gives three files, the last of them equal in text to the first.
    if (lines == last_) return;
    last_ = lines;
    char name[32];
    // The number is one more than the count so far, so names start at screen-001 and have no gaps.
    // Three digits are a minimum: the thousandth screen becomes screen-1000.
    std::snprintf(name, sizeof name, "screen-%03zu", written_.size() + 1);
    std::ofstream text(out_ / (std::string(name) + ".txt"), std::ios::binary | std::ios::trunc);
    for (const auto& line : lines) text << line << '\n';
    if (!text) KeepProblem((out_ / name).string() + ".txt: cannot be written");
    KeepProblem(sim::WriteConsolePng(console_, out_ / (std::string(name) + ".png")));
    // The name is added even when a write failed, so the next screen still gets a new number.
    // RunSetup turns the kept problem into exit status 1.
    written_.push_back(name);
  }
  const std::vector<std::string>& Written() const { return written_; }
  const std::string& Problem() const { return problem_; }

 private:
  // An empty string means success, so the result of WriteConsolePng can be passed in directly.
  // Once a problem is stored, later ones are dropped.
  void KeepProblem(const std::string& problem) {
    if (!problem.empty() && problem_.empty()) problem_ = problem;
  }

  sim::TextConsole& console_;
  std::filesystem::path out_;
  std::vector<std::string> last_;
  std::vector<std::string> written_;
  std::string problem_;
};

// What the forms session did, for the report and the summary.
struct SetupSession {
  SetupShown shown;
  bool stopped = false;  // Ctrl-] at the terminal
  nlohmann::json variables_changed;
  std::uint64_t variable_writes = 0;
};

// A page that resets the machine ("Reset System") or image code that faults ends the
// run: EFI_ABORTED, and the report lists the reset or the fault. So does Ctrl-] on the
// terminal.
SetupSession ShowForms(sim::Platform& platform, const SetupRequest& request, const std::string& machine_name) {
  SetupSession session;
  // This copy is taken after InstallForms has run, so what the drivers wrote while installing
  // their forms is not counted as a change of the session.
  const std::vector<sim::Variable> variables_before = platform.Variables().All();
  const std::uint64_t writes_before = platform.Stats().variable_writes;
  if (request.live) {
    // The view is built on the terminal, so the terminal is declared first and destroyed last.
    // Both are gone at the end of this block, before the summary is printed.
    LiveTerminal terminal;
    LiveMachine machine_view(platform, terminal, false);
    machine_view.SetStatus("fwsim setup " + machine_name);
    session.shown = ShowSetupForms(platform, request.formset);
    // Has to be read inside the block, while the view still exists.
    session.stopped = machine_view.Stopped();
  } else {
    // The keys were already queued on the console by RunSetup, so no terminal is involved.
    session.shown = ShowSetupForms(platform, request.formset);
  }
  session.variables_changed = ChangedVariables(variables_before, platform.Variables().All());
  // The platform's counter runs from the start of the machine; subtracting the earlier reading
  // leaves the session's share. If it goes from 12 to 15, the report says 3.
  session.variable_writes = platform.Stats().variable_writes - writes_before;
  return session;
}

nlohmann::json SetupSection(sim::Platform& platform, const SetupRequest& request, const sim::SignalPointRaise& raise,
                            const SetupSession& session, const std::vector<std::string>& screens) {
  // Several values are read from the platform at this moment, such as keys_left, so the section
  // must be built after the session. When no handler was called, registry_found and point_found
  // tell a missing registry or point from a point without handlers.
  nlohmann::json section = {{"formset", sim::FormatGuid(request.formset)},
                            {"setup_forms_signal",
                             {{"registry_found", raise.registry_found},
                              {"point_found", raise.point_found},
                              {"handlers_called", raise.handlers_called}}},
                            {"send_form", sim::StatusName(session.shown.status)},
                            {"action_request", sim::ActionRequestName(session.shown.request)},
                            {"keys_left", platform.Console().KeysLeft()},
                            {"variable_writes", session.variable_writes},
                            {"variables_changed", session.variables_changed},
                            {"refused_packages", session.shown.refused},
                            {"screens", screens}};
  section["stopped_at_terminal"] = session.stopped;
  return section;
}

// Runs only after the files are written, so the report line names a file that exists. It also runs
// when the formset was not found, because RunSetup raises that error afterwards.
void PrintSetupSummary(const sim::Platform& platform, const SetupRequest& request, const std::string& machine_name,
                       const sim::SignalPointRaise& raise, const SetupSession& session, std::size_t screens) {
  std::printf("machine %s\n", machine_name.c_str());
  std::printf("  setup forms signal: %zu handler(s) called\n", raise.handlers_called);
  for (const auto& problem : session.shown.refused) std::printf("  refused: %s\n", problem.c_str());
  std::printf("  SendForm %s: %s, action request %s, %zu screen(s)\n", sim::FormatGuid(request.formset).c_str(),
              sim::StatusName(session.shown.status).c_str(), sim::ActionRequestName(session.shown.request).c_str(),
              screens);
  PrintEarlyEnd(platform);
  if (session.stopped) std::printf("  stopped at the terminal (%s)\n", kQuitKeyName);
  if (!request.out.empty()) std::printf("report: %s\n", (request.out / "report.json").string().c_str());
}

// Dispatches the images and raises the setup-forms signal point, so the drivers install
// their forms.
sim::SignalPointRaise InstallForms(sim::Platform& platform) {
  // The order matters: raised before the dispatch, the signal point would find no driver to call.
  platform.Dispatch();
  // The lambda must return a status, so the result leaves through this captured variable. If the
  // guarded code ends before the assignment, the caller gets the default values.
  sim::SignalPointRaise raise;
  platform.RunGuarded([&] {
    raise = sim::RaiseSignalPoint(platform, kSetupFormsSignal);
    return EFI_SUCCESS;
  });
  return raise;
}

int RunSetup(const std::vector<std::string>& args) {
  const SetupRequest request = ParseSetupRequest(args);
  sim::Machine machine = LoadMachine(request.machine_file);
  auto platform = BuildPlatform(machine, PlatformOptionsFrom(request.arguments));
  auto* hii = platform->FirstDevice<sim::HiiDatabaseDevice>();
  // Tested before CreateOutFolder, so a machine that cannot show forms leaves no new folder
  // behind.
  if (hii == nullptr) throw CommandError(2, machine.file_name + ": the machine has no \"hii-database\" device");
  if (!request.list && !request.out.empty()) CreateOutFolder(request.out);

  const sim::SignalPointRaise raise = InstallForms(*platform);
  // A listing ends here, without a saved state, screens or a report.
  if (request.list) {
    PrintFormSets(*hii->Browser());
    return 0;
  }

  ScreenWriter screens(platform->Console(), request.out);
  // The hook must be set before the browser draws, or the first screens would be missed. It refers
  // to the local writer, so it is taken off as soon as the session is over.
  platform->Console().SetScreenHook([&] { screens.OnScreen(); });
  platform->Console().QueueKeys(request.keys);
  const SetupSession session = ShowForms(*platform, request, machine.name);
  platform->Console().SetScreenHook({});
  // If the state cannot be saved, the command ends here with status 1 and writes no report.
  try {
    platform->SaveState();
  } catch (const sim::StateError& problem) {
    throw CommandError(1, problem.what());
  }

  nlohmann::json report = platform->Report();
  report["setup"] = SetupSection(*platform, request, raise, session, screens.Written());
  if (!request.out.empty()) WriteJsonFile(request.out / "report.json", report);
  // Thrown only after the report is written, so a run with an unwritable screen still leaves
  // report.json.
  if (!screens.Problem().empty()) throw CommandError(1, screens.Problem());
  PrintSetupSummary(*platform, request, machine.name, raise, session, screens.Written().size());
  // Of the session's results only this one changes the exit status. A run that ended in
  // EFI_ABORTED, after a reset or Ctrl-], still returns 0 and tells its story in the report.
  if (session.shown.status == EFI_NOT_FOUND)
    throw CommandError(2, "no installed formset has the GUID " + sim::FormatGuid(request.formset));
  return 0;
}

FWSIM_COMMAND(setup, "show a machine's setup forms in the forms browser, keys typed or from a script", kUsage,
              RunSetup);

}  // namespace
}  // namespace fwsim
