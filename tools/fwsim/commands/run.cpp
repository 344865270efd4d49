// fwsim run: the whole machine live on the terminal. Its drivers are dispatched, its
// setup forms installed, then the platform's boot manager counts down with "Press Esc
// for boot options"; Esc enters the boot maintenance manager in the forms browser, and
// leaving it (or the countdown running out) goes on with the boot as fwsim boot does.
// The console, the serial ports' output and (with --trace) the debug trace are shown as
// they change; the keyboard reaches the firmware and what it starts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "platform_records/signal_points.h"
#include "sim/boot_phase/load_option_boot.h"
#include "sim/console/text_console.h"
#include "sim/core/hex_text.h"
#include "sim/core/status_names.h"
#include "sim/hii/browser/form_browser.h"
#include "sim/platform/platform.h"
#include "sim/platform/signal_point_raise.h"
#include "tools/fwsim/arguments.h"
#include "tools/fwsim/commands/command.h"
#include "tools/fwsim/machine_run.h"
#include "tools/fwsim/setup_forms.h"
#include "tools/fwsim/terminal/live_machine.h"

namespace fwsim {
namespace {

constexpr char kUsage[] =
    "usage: fwsim run MACHINE.json [--state DIR] [--report FILE] [--images DIR] [--trace]\n"
    "                 [--countdown SECONDS] [--unplug NAME[,NAME...]]\n"
    "\n"
    "Runs the machine MACHINE.json describes on the terminal, as an emulator shows one:\n"
    "its text console as it changes, beside or below it what its serial ports sent and,\n"
    "with --trace, the debug trace. The images are dispatched, the setup-forms signal\n"
    "point raised, then the boot manager shows \"Press Esc for boot options\" for a short\n"
    "countdown: Esc enters the Boot Maintenance Manager in the forms browser (arrows,\n"
    "Enter, Esc, +/-, F9, F10 ...), Enter boots at once. Leaving setup, or the countdown\n"
    "running out, goes on with the boot as fwsim boot does (the boot manager's phase, the\n"
    "boot of BootNext and BootOrder, ExitBootServices unless a loader took the machine\n"
    "over, each when the machine asks for it); the status line says what booted. Keys\n"
    "typed reach the firmware and what it starts (a loader's prompt). Ctrl-] ends the run at any moment. When the run has ended, any key\n"
    "closes the view.\n"
    "\n"
    "  --state DIR       keep non-volatile variables and CMOS in DIR (as fwsim boot)\n"
    "  --report FILE     where the run report goes (default DIR/report.json; none without\n"
    "                    --state); its \"run\" section holds what the terminal run did\n"
    "  --images DIR      run DIR/<name>.efi (the PE images) instead of the host-linked code\n"
    "  --trace           show the debug trace beside the console\n"
    "  --countdown S     seconds the boot manager waits for Esc (0 for none, 65535 until a\n"
    "                    key); by default the machine's Timeout variable, else 3\n"
    "  --unplug NAMES    the machine without these devices (see fwsim boot)\n"
    "\n"
    "Exit status: 0 the run completed or was ended, 1 the report or state could not be\n"
    "written, 2 bad arguments, machine file or state, or no terminal.";

constexpr char16_t kCountdownText[] = u"Press Esc for boot options";
constexpr char16_t kEnteringText[] = u"Esc is pressed. Go to boot options.";
constexpr std::uint32_t kEscKey = 0x17u << 16;

constexpr unsigned kWaitForKey = 0xFFFF;  // Timeout's "wait for a key"
constexpr unsigned kDefaultCountdown = 3;

// --countdown SECONDS, when given.
std::optional<unsigned> CountdownOption(const ParsedArguments& parsed) {
  if (!parsed.Has("--countdown")) return std::nullopt;
  const std::string text = parsed.Value("--countdown");
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(text) > kWaitForKey)
    throw CommandError(2, "--countdown " + text + ": seconds from 0 to 65535");
  return static_cast<unsigned>(std::stoul(text));
}

// The seconds the boot manager waits: the machine's Timeout variable as the drivers left
// it, else 3.
unsigned TimeoutSeconds(sim::Platform& platform) {
  EFI_GUID global = EFI_GLOBAL_VARIABLE;
  UINT16 timeout = 0;
  UINTN size = sizeof timeout;
  const EFI_STATUS status = platform.SystemTable()->RuntimeServices->GetVariable(const_cast<CHAR16*>(u"Timeout"),
                                                                                 &global, nullptr, &size, &timeout);
  return !EFI_ERROR(status) && size == sizeof timeout ? timeout : kDefaultCountdown;
}

void Say(sim::Platform& platform, const std::u16string& text) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = platform.SystemTable()->ConOut;
  const std::u16string line = u"\r\n" + text;
  out->OutputString(out, line.c_str());
}

// The countdown: true when Esc was pressed before it ran out. Enter ends it at once;
// other keys are left for what the firmware starts next.
bool WaitForEsc(sim::Platform& platform, LiveMachine& view, unsigned seconds) {
  if (seconds == 0) return false;
  Say(platform, kCountdownText);
  const bool forever = seconds == kWaitForKey;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (auto now = std::chrono::steady_clock::now(); (forever || now < end) && !view.Stopped();
       now = std::chrono::steady_clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(end - now).count() + 1;
    view.SetStatus("fwsim run " + platform.Description().name + ": " +
                   (forever ? std::string("Enter boots") : "boot in " + std::to_string(left) + " s"));
    auto key = view.TakeKey(100);
    if (!key) continue;
    if (*key == kEscKey) return true;
    if (*key == u'\r') return false;
    platform.Console().QueueKeys({*key});
  }
  return false;
}

// How the run ended, in one line for the status line and the summary: what booted as
// fwsim boot says it, or why nothing more ran.
std::string Ending(const sim::Platform& platform, const nlohmann::json& report, bool stopped, bool reset_asked) {
  if (stopped) return "ended at the terminal";
  if (!platform.Resets().empty()) return "the firmware reset the machine";
  if (!platform.Faults().empty()) return "an image faulted";
  if (reset_asked) return "setup asked for a reset; the machine would restart";
  if (report.contains("boot")) {
    // The outcome's first line: what booted, or "nothing booted" (the attempts follow it).
    std::string outcome = sim::BootOutcomeText(report["boot"]);
    outcome.erase(std::min(outcome.find('\n'), outcome.size()));
    if (outcome.ends_with(':')) outcome.pop_back();
    return outcome;
  }
  if (platform.BootServicesExited()) return "boot services exited";
  return "the boot manager has nothing more to boot";
}

// What the run on the terminal did: the report's "run" section, the report, and the
// ending in one line.
struct LiveRun {
  nlohmann::json run = {{"entered_setup", false}};
  nlohmann::json report;
  std::string ending;
};

// Dispatches the drivers and raises the setup-forms signal point; the handlers called.
std::size_t InstallForms(sim::Platform& platform, const LiveMachine& view) {
  platform.Dispatch();
  sim::SignalPointRaise raise;
  if (!view.Stopped() && !platform.ResetRequested())
    platform.RunGuarded([&] {
      raise = sim::RaiseSignalPoint(platform, kSetupFormsSignal);
      return EFI_SUCCESS;
    });
  return raise.handlers_called;
}

// The boot maintenance manager after Esc; true when it asks for a reset (a change that
// needs one to take effect: the platform restarts instead of booting).
bool EnterSetup(sim::Platform& platform, LiveMachine& view, const std::string& name, nlohmann::json& run) {
  Say(platform, kEnteringText);
  view.SetStatus(name + ": boot maintenance manager");
  const SetupShown shown = ShowSetupForms(platform, kMaintenanceFormsClass);
  run["entered_setup"] = true;
  run["send_form"] = sim::StatusName(shown.status);
  run["action_request"] = sim::ActionRequestName(shown.request);
  return shown.request == EFI_BROWSER_ACTION_REQUEST_RESET;
}

void BootOnTerminal(sim::Platform& platform, const sim::Machine& machine, LiveMachine& view, const std::string& name,
                    nlohmann::json& run) {
  view.SetStatus(name + ": booting");
  // The setup-forms signal point was raised before the countdown.
  const BootRun boot = BootMachine(platform, machine, {.raise_setup_forms = false});
  if (EFI_ERROR(boot.exit_boot_services)) run["exit_boot_services"] = sim::StatusName(boot.exit_boot_services);
}

// The status line says how the run ended until a key closes the view.
void WaitForClose(LiveMachine& view, const std::string& name, const std::string& ending) {
  if (view.Stopped()) return;
  view.SetStatus(name + ": " + ending + "; any key closes");
  while (!view.Stopped() && !view.TakeKey(1000)) {
  }
}

LiveRun RunOnTerminal(sim::Platform& platform, const sim::Machine& machine, const ParsedArguments& parsed,
                      std::optional<unsigned> countdown_option, const std::filesystem::path& report_file) {
  LiveRun live;
  LiveTerminal terminal;
  LiveMachine view(platform, terminal, parsed.Has("--trace"));
  const std::string name = "fwsim run " + machine.name;
  view.SetStatus(name + ": dispatching drivers");
  live.run["setup_forms_handlers_called"] = InstallForms(platform, view);
  const unsigned countdown = countdown_option.value_or(TimeoutSeconds(platform));
  live.run["countdown_seconds"] = countdown;
  bool reset_asked = false;
  if (!view.Stopped() && !platform.ResetRequested() && WaitForEsc(platform, view, countdown))
    reset_asked = EnterSetup(platform, view, name, live.run);
  if (!view.Stopped() && !platform.ResetRequested() && !reset_asked)
    BootOnTerminal(platform, machine, view, name, live.run);
  live.run["stopped_at_terminal"] = view.Stopped();
  SaveMachineState(platform);
  live.report = platform.Report();
  live.report["run"] = live.run;
  if (!report_file.empty()) WriteJsonFile(report_file, live.report);
  live.ending = Ending(platform, live.report, view.Stopped(), reset_asked);
  WaitForClose(view, name, live.ending);
  return live;
}

void PrintRunSummary(const sim::Platform& platform, const sim::Machine& machine, const LiveRun& live,
                     const std::filesystem::path& report_file) {
  std::printf("machine %s\n", machine.name.c_str());
  for (const auto& image : platform.ImageRuns())
    std::printf("  image %-20s %s\n", image.name.c_str(), sim::StatusName(image.status).c_str());
  if (live.run["entered_setup"].get<bool>())
    std::printf("  boot maintenance manager: SendForm %s\n", live.run["send_form"].get<std::string>().c_str());
  const std::string outcome = live.report.contains("boot") ? sim::BootOutcomeText(live.report["boot"]) : "";
  if (!outcome.empty()) std::printf("%s\n", outcome.c_str());
  PrintEarlyEnd(platform);
  if (!outcome.starts_with(live.ending)) std::printf("  %s\n", live.ending.c_str());
  if (!report_file.empty()) std::printf("report: %s\n", report_file.string().c_str());
}

int RunLive(const std::vector<std::string>& args) {
  ParsedArguments parsed =
      ParseArguments(args, {"--state", "--report", "--images", "--unplug", "--countdown"}, {"--trace"});
  if (parsed.positional.size() != 1) throw CommandError(2, "run needs one machine file (fwsim run --help)");
  const std::optional<unsigned> countdown_option = CountdownOption(parsed);
  if (!LiveTerminal::Available())
    throw CommandError(2, "run shows the machine on a terminal; without one, fwsim boot runs it and writes the report");
  sim::Machine machine = LoadMachine(parsed.positional[0]);
  if (parsed.Has("--unplug")) Unplug(machine, parsed.Value("--unplug"));
  sim::PlatformOptions options = PlatformOptionsFrom(parsed);
  auto platform = BuildPlatform(machine, options);
  std::filesystem::path report_file = parsed.Value("--report");
  if (report_file.empty() && !options.state_dir.empty()) report_file = options.state_dir / "report.json";

  const LiveRun live = RunOnTerminal(*platform, machine, parsed, countdown_option, report_file);
  PrintRunSummary(*platform, machine, live, report_file);
  return 0;
}

FWSIM_COMMAND(run, "run a machine live on the terminal: console, serial, trace, setup on Esc", kUsage, RunLive);

}  // namespace
}  // namespace fwsim
