// fwsim boot: builds the machine, dispatches its images, runs the boot manager's phases
// and the exit-boot-services step when the machine asks for them, and writes the run
// report.
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "sim/boot_phase/boot_options_view.h"
#include "sim/boot_phase/load_option_boot.h"
#include "sim/boot_services/boot_services.h"
#include "sim/core/hex_text.h"
#include "sim/core/host_file.h"
#include "sim/core/status_names.h"
#include "sim/pe/pe_file.h"
#include "sim/platform/modelled_time_record.h"
#include "sim/platform/platform.h"
#include "tools/fwsim/arguments.h"
#include "tools/fwsim/commands/command.h"
#include "tools/fwsim/machine_run.h"

namespace fwsim {
namespace {

// This is text only: an option takes effect through the sets RunBoot gives to ParseArguments, so
// adding or renaming one means changing both places.
constexpr char kUsage[] =
    "usage: fwsim boot MACHINE.json [--state DIR] [--report FILE] [--stats] [--images DIR]\n"
    "                  [--unplug NAME[,NAME...]] [--fail-allocation N] [--fail-pages N]\n"
    "\n"
    "Builds the machine MACHINE.json describes, dispatches the images it lists (in order,\n"
    "each once its \"depex\" protocols are installed), then, when its \"boot\" section\n"
    "asks for it, runs the boot manager (SetupFormsSignal and the boot maintenance option,\n"
    "printing the boot options before and after), boots BootNext and BootOrder's options\n"
    "(printing what booted, or why nothing did) and, unless a loader took the machine over,\n"
    "calls ExitBootServices; then writes the run report.\n"
    "\n"
    "  --state DIR    keep non-volatile variables (efivarfs layout) and CMOS in DIR; the\n"
    "                 machine's variables seed it when they are missing. Without it,\n"
    "                 nothing outlives the run.\n"
    "  --report FILE  where the run report goes (default DIR/report.json; none without\n"
    "                 --state). It holds the images and their statuses, POST codes, debug\n"
    "                 trace lines, resets and image faults, the console screen, the\n"
    "                 variables as the run found them and as it left them (name, GUID,\n"
    "                 attributes, data as hex), warnings about them (an order list that\n"
    "                 lists a number twice, as an in-place rewrite leaves it), call\n"
    "                 counts, variable reads/writes, NV\n"
    "                 writes and flash programs, pool peak, the images loaded (name, load\n"
    "                 address, size), the allocations kept for the boot (\"kept\", with what\n"
    "                 still holds each) and the leaks (the function and line that made\n"
    "                 each, or the image, offset and load address),\n"
    "                 virtual time (and the modelled board time of its parts),\n"
    "                 bus accesses and one section per device.\n"
    "  --stats        print the counts as a table, and the boot manager phase's modelled\n"
    "                 board time with its parts (SMI round trips of the variable\n"
    "                 services, flash page programs and sector erases, boot-service\n"
    "                 calls; docs/board-time.md)\n"
    "  --images DIR   run DIR/<name>.efi (the PE images) instead of the host-linked code\n"
    "                 for the images found there, and print (and record in the report's\n"
    "                 \"debugger\") the gdb and lldb commands that load their symbols\n"
    "                 (DIR/<name>.debug) at the addresses they ran at\n"
    "  --unplug NAMES the machine without these devices (and the devices below them), as if\n"
    "                 they had been taken out before power-on\n"
    "  --fail-allocation N  fail the N-th pool allocation of the run (counted from 1 once\n"
    "                 the machine is built: the images, the boot manager phase and the\n"
    "                 platform's own calls alike) with EFI_OUT_OF_RESOURCES; the report's\n"
    "                 memory.injected_failures tells whether the run got that far\n"
    "  --fail-pages N the same for the N-th page allocation\n"
    "\n"
    "Exit status: 0 the run completed (the images' own statuses are in the report),\n"
    "1 the report or state could not be written, 2 bad arguments, machine file or state.";

// Puts two spaces before each line and ends each with a newline, even if the last had none: "a\nb"
// becomes "  a\n  b\n". Empty text stays empty, so nothing is printed for it.
std::string Indented(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += "  " + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

// Each allocation nobody holds any more, with where it was made.
void PrintLeaks(const nlohmann::json& leaks) {
  for (const auto& leak : leaks) {
    // The default argument is evaluated before the call, so "caller" must be present in each leak
    // even when "source" is there to replace it.
    std::string where = leak.value("source", leak["caller"].get<std::string>());
    // For code in a loaded image, the image's name and offset replace the source text. The load
    // address is printed too, so that the run-time address can be worked out from the offset.
    if (leak.contains("image")) {
      const auto& image = leak["image"];
      where = image["name"].get<std::string>() + "+" + image["offset"].get<std::string>() + " (loaded at " +
              image["load_address"].get<std::string>() + ")" +
              (image.contains("function") ? " " + image["function"].get<std::string>() : std::string());
    }
    std::printf("  leak: %llu bytes of %s from %s\n", leak["bytes"].get<unsigned long long>(),
                leak["kind"].get<std::string>().c_str(), where.c_str());
  }
}

// How to load the symbols of the PE images the run loaded (NAME.debug beside NAME.efi)
// in gdb and lldb at the addresses the images ran at.
nlohmann::json DebuggerCommands(const nlohmann::json& loaded_images, const std::filesystem::path& images_dir) {
  // Both lists exist from the start, so RunBoot can test and walk them even when no image
  // qualifies.
  nlohmann::json commands = {{"gdb", nlohmann::json::array()}, {"lldb", nlohmann::json::array()}};
  for (const auto& image : loaded_images) {
    if (!image["pe_file"].get<bool>()) continue;
    // replace_extension swaps an extension or adds a missing one, so the names "X" and "X.efi"
    // both lead to X.debug.
    const std::filesystem::path symbols =
        images_dir / std::filesystem::path(image["name"].get<std::string>()).replace_extension(".debug");
    // The limit passed is 64 MiB. An image whose symbols cannot be read or parsed is skipped
    // without an error, since the run itself does not depend on these commands.
    sim::HostFileRead read = sim::ReadHostFile(symbols, 64ull << 20);
    if (!read.problem.empty()) continue;
    sim::PeParseResult parsed = sim::ParsePeFile(read.bytes);
    if (!parsed.file) continue;
    // The report holds the base as hexadecimal text, and std::stoull with base 16 accepts it with
    // or without a leading "0x".
    const std::uint64_t base = std::stoull(image["base"].get<std::string>(), nullptr, 16);
    // The debuggers want the distance moved, not the address itself: symbols linked at 0x10000 for
    // an image loaded at 0x7E000000 need a slide of 0x7DFF0000. The subtraction is unsigned, so an
    // image loaded below its linked base gives a value wrapped modulo 2^64.
    const std::string slide = sim::Hex(base - parsed.file->optional_header.ImageBase);
    commands["gdb"].push_back("add-symbol-file " + symbols.string() + " -o " + slide);
    // lldb needs two steps, one to add the module and one to place it. The second finds the module
    // by file name alone, while the first needs the whole path.
    commands["lldb"].push_back("target modules add " + symbols.string() + "; target modules load --file " +
                               symbols.filename().string() + " --slide " + slide);
  }
  return commands;
}

// Takes its figures from the finished report rather than from the platform, so the table agrees
// with the JSON file. Counters missing from the report are not replaced by zero: apart from the
// boot manager section, the keys read here must exist.
void PrintStats(const nlohmann::json& report) {
  std::printf("%-44s %12s\n", "count", "value");
  for (const auto& [name, count] : report["counts"]["calls"].items())
    std::printf("%-44s %12llu\n", name.c_str(), count.get<unsigned long long>());
  auto line = [](const char* name, unsigned long long value) { std::printf("%-44s %12llu\n", name, value); };
  const auto& counts = report["counts"];
  const auto& memory = report["memory"];
  line("variable reads", counts["variable_reads"].get<unsigned long long>());
  line("variable writes", counts["variable_writes"].get<unsigned long long>());
  line("NV writes", counts["nv_writes"].get<unsigned long long>());
  line("flash programs", counts["flash_programs"].get<unsigned long long>());
  line("pool allocations", memory["pool_allocations"].get<unsigned long long>());
  line("pool bytes peak", memory["pool_bytes_peak"].get<unsigned long long>());
  line("pool bytes in use at end", memory["pool_bytes_in_use"].get<unsigned long long>());
  line("leaked allocations", memory["leaks"].size());
  line("allocations kept for the boot", memory["kept"].size());
  line("POST codes", report["post_codes"].size());
  line("unmapped bus accesses", report["bus"]["unmapped"]["count"].get<unsigned long long>());
  for (const auto& [name, count] : report["traps"].items())
    line(("trapped in images: " + name).c_str(), count.get<unsigned long long>());
  // Integer division drops the rest: 1999 ns prints as 1 us.
  line("virtual time (us)", report["virtual_time_ns"].get<unsigned long long>() / 1000);
  // The empty object stands in when no boot manager phase was recorded, and the test for "runs"
  // then skips the whole section.
  const nlohmann::json phase = report.value("boot_manager", nlohmann::json::object());
  if (phase.contains("runs")) {
    std::vector<nlohmann::json> runs;
    // A run without a modelled time adds an empty object, so it still counts in the number of runs
    // printed below.
    for (const auto& run : phase["runs"]) runs.push_back(run.value("modelled_time", nlohmann::json::object()));
    std::printf("boot manager phase (%zu run%s):\n", runs.size(), runs.size() == 1 ? "" : "s");
    for (const auto& [name, value] : sim::ModelledTimeLines(sim::SumOfModelledTimes(runs))) line(name.c_str(), value);
  }
}

// --fail-allocation N / --fail-pages N: the N-th allocation of that kind fails, once.
void ArmAllocationFault(sim::Platform& platform, const ParsedArguments& parsed, const char* option,
                        sim::Allocation::Kind kind) {
  if (!parsed.Has(option)) return;
  const std::string text = parsed.Value(option);
  std::uint64_t nth = 0;
  // from_chars skips no white space and takes no plus sign, and it reports a number too large for
  // 64 bits. Comparing the end pointer catches trailing text: "3x" parses as 3 but stops before
  // the "x", so it is refused. Zero is refused because counting starts at 1.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), nth);
  if (error != std::errc() || end != text.data() + text.size() || nth == 0)
    throw CommandError(2, std::string(option) + ": \"" + text + "\" is not a positive number");
  platform.Boot().InjectAllocationFault({kind, nth, false});
}

int RunBoot(const std::vector<std::string>& args) {
  ParsedArguments parsed =
      ParseArguments(args, {"--state", "--report", "--images", "--unplug", "--fail-allocation", "--fail-pages"},
                     {"--stats"});
  if (parsed.positional.size() != 1) throw CommandError(2, "boot needs one machine file (fwsim boot --help)");
  sim::Machine machine = LoadMachine(parsed.positional[0]);
  // Unplug edits the description, so it has to run before BuildPlatform reads it.
  if (parsed.Has("--unplug")) Unplug(machine, parsed.Value("--unplug"));
  sim::PlatformOptions options = PlatformOptionsFrom(parsed);
  // The options are passed as a copy because the two folders are needed again below, for the
  // debugger commands and the default report path.
  auto platform = BuildPlatform(machine, options);
  // Faults are set on the built platform, so this has to come after BuildPlatform, and before
  // RunMachine, whose allocations are the ones to fail. Both kinds may be armed in the same run.
  ArmAllocationFault(*platform, parsed, "--fail-allocation", sim::Allocation::Kind::Pool);
  ArmAllocationFault(*platform, parsed, "--fail-pages", sim::Allocation::Kind::Pages);

  nlohmann::json boot_manager = RunMachine(*platform, machine);

  // The report is taken once the run is over, so that it covers everything RunMachine did. The
  // summary below is printed from this same object.
  nlohmann::json report = platform->Report();
  // This must be added before the report is written, or the commands would be printed but be
  // absent from the file.
  if (!options.images_dir.empty()) report["debugger"] = DebuggerCommands(report["loaded_images"], options.images_dir);
  std::filesystem::path report_file = parsed.Value("--report");
  // An explicit --report wins over the state folder. With neither option the path stays empty, and
  // no file is written or named at the end.
  if (report_file.empty() && !options.state_dir.empty()) report_file = options.state_dir / "report.json";
  // Writing comes before the summary: if it fails, the CommandError leaves this function and none
  // of the lines below are printed.
  if (!report_file.empty()) WriteJsonFile(report_file, report);

  std::printf("machine %s\n", machine.name.c_str());
  // The report is not const, so indexing a key it lacks gives null, and looping over null prints
  // nothing.
  for (const auto& warning : report["warnings"]) std::printf("  warning: %s\n", warning.get<std::string>().c_str());
  for (const auto& image : report["images"])
    std::printf("  image %-20s %s\n", image["name"].get<std::string>().c_str(),
                image["status"].get<std::string>().c_str());
  for (const auto& name : report["pending_images"])
    std::printf("  image %-20s not dispatched (dependencies not met)\n", name.get<std::string>().c_str());
  // The result is null when there is no boot manager phase to show, and its members must not be
  // read then.
  if (!boot_manager.is_null()) {
    std::printf("boot options before the boot manager ran:\n%s",
                Indented(sim::BootMenuText(boot_manager["before"])).c_str());
    const auto& maintenance = boot_manager["maintenance"];
    // The LoadFile status is preferred. Without one, the "locate" result tells how far the step
    // got, and "?" is left when neither was recorded.
    const std::string load_file = maintenance.value("load_file", maintenance.value("locate", std::string("?")));
    // The driver's LoadFile answers EFI_NOT_FOUND by design, after its pages ran.
    const char* meaning = maintenance.contains("load_file") && load_file == "EFI_NOT_FOUND"
                              ? " (as designed: the pages ran, and no image loads from this option)"
                              : "";
    std::printf("boot maintenance option %s: LoadFile %s%s\n",
                maintenance["option"].is_null() ? "(built-in)" : maintenance["option"].get<std::string>().c_str(),
                load_file.c_str(), meaning);
    std::printf("boot options after:\n%s", Indented(sim::BootMenuText(boot_manager["after"])).c_str());
  }
  if (report.contains("boot")) std::printf("%s\n", sim::BootOutcomeText(report["boot"]).c_str());
  if (!platform->Resets().empty()) std::printf("  the firmware reset the machine; the run ended there\n");
  PrintEarlyEnd(*platform);
  // A zero here after --fail-allocation or --fail-pages means the run ended before the N-th
  // allocation, so no line is printed.
  const auto injected = report["memory"]["injected_failures"].get<unsigned long long>();
  if (injected != 0) std::printf("  allocations failed on purpose: %llu\n", injected);
  // A loader that took the machine over is left out here, so this line stands for the exit step
  // made without one.
  if (platform->BootServicesExited() && !platform->Takeover()) std::printf("  boot services exited\n");
  // DebuggerCommands adds to both lists together, so testing the gdb list is enough for the two.
  if (report.contains("debugger") && !report["debugger"]["gdb"].empty()) {
    std::printf("symbols at the images' load addresses:\n");
    for (const auto& command : report["debugger"]["gdb"])
      std::printf("  gdb:  %s\n", command.get<std::string>().c_str());
    for (const auto& command : report["debugger"]["lldb"])
      std::printf("  lldb: %s\n", command.get<std::string>().c_str());
  }
  PrintLeaks(report["memory"]["leaks"]);
  if (!report_file.empty()) std::printf("report: %s\n", report_file.string().c_str());
  if (parsed.Has("--stats")) PrintStats(report);
  // Leaks, resets and failed images do not change the status. Failures of the command itself leave
  // as CommandError instead.
  return 0;
}

// The macro turns the bare word into the command name "boot" and registers it during static
// initialisation, so no table elsewhere has to list RunBoot.
FWSIM_COMMAND(boot, "dispatch a machine's drivers and write the run report", kUsage, RunBoot);

}  // namespace
}  // namespace fwsim
