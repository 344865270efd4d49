// What boot option enumeration costs, on the volume machines with 10, 100 and 1,000
// volumes and options and on the laptop with 20, 200 and 2,000 valid operating-system
// options: variable reads, GetVariable calls, boot-service calls, pool allocations,
// SetVariable calls, flash programs and the modelled board time of the boot manager
// phase (SetupFormsSignal and the boot maintenance option, which runs the enumeration),
// for a first boot, an unchanged second boot from the same state folder, a boot after
// one device changed (the last volume taken out; the laptop's USB stick taken out), and
// a second session in the same boot. After the runs a table gives every counter and the
// ratio of each from one size to the next.
//
// Each boot runs in a child process, so the host-linked driver starts from load-time
// state as a real boot does; the variable store persists between them in a state folder.
// The benchmark's own time is the host wall time of the phase (manual time).
//
// A run whose host time, predicted from the size before it (its phase as if it grew with
// the square of the size, the rest linearly), would pass the budget is skipped with a note (the budget is
// SELVANE_BENCH_BUDGET_SECONDS per run, 120 by default; 0 runs every size):
//   SELVANE_BENCH_BUDGET_SECONDS=0 make bench
// One family, run or size alone (the table lists the others as not run):
//   build/bench/bench/enumeration_bench --benchmark_filter='OsOptions/first_boot/'
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sim/boot_phase/boot_manager_phase.h"
#include "sim/boot_services/boot_services.h"
#include "sim/platform/platform.h"
#include "tests/policy_record/policy_machines.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The counters of one boot manager phase, as they cross the pipe from the child.
struct BootCounts {
  double phase_seconds = 0;
  std::uint64_t variable_reads = 0;
  std::uint64_t get_variable_calls = 0;
  std::uint64_t boot_service_calls = 0;
  std::uint64_t pool_allocations = 0;
  std::uint64_t set_variable_calls = 0;
  std::uint64_t flash_programs = 0;
  std::uint64_t modelled_ns = 0;
  bool ok = false;
};

std::uint64_t Calls(const sim::Instruments& stats, const std::string& name) {
  auto found = stats.calls.find(name);
  return found == stats.calls.end() ? 0 : found->second;
}

struct MachineCase {
  json description;
  fs::path base_folder;
};

// One boot; with earlier_sessions, the boot maintenance option is booted that many times
// before the phase that is counted (which then raises no SetupFormsSignal again).
BootCounts BootOnce(const MachineCase& machine_case, const fs::path& state, int earlier_sessions) {
  sim::Machine machine =
      sim::ParseMachine(machine_case.description.dump(), "enumeration.json", machine_case.base_folder);
  sim::Platform platform(machine, {.state_dir = state});
  platform.Dispatch();
  sim::BootManagerPhaseSettings settings;
  for (int session = 0; session < earlier_sessions; ++session) {
    sim::RunBootManagerPhase(platform, settings);
    settings.raise_setup_forms = false;
  }
  sim::Instruments& stats = platform.Stats();
  const sim::Instruments before = stats;
  const std::uint64_t pool_before = platform.Boot().Memory().pool_allocations;
  const auto start = std::chrono::steady_clock::now();
  const json run = sim::RunBootManagerPhase(platform, settings);
  const auto end = std::chrono::steady_clock::now();
  platform.SaveState();
  BootCounts counts;
  counts.phase_seconds = std::chrono::duration<double>(end - start).count();
  counts.variable_reads = stats.variable_reads - before.variable_reads;
  auto calls_since = [&](const char* name) { return Calls(stats, name) - Calls(before, name); };
  counts.get_variable_calls = calls_since("RuntimeServices.GetVariable");
  counts.boot_service_calls = run["modelled_time"]["boot_service_calls"].get<std::uint64_t>();
  counts.pool_allocations = platform.Boot().Memory().pool_allocations - pool_before;
  counts.set_variable_calls = calls_since("RuntimeServices.SetVariable");
  counts.flash_programs = stats.flash_programs - before.flash_programs;
  counts.modelled_ns = run["modelled_time"]["total_ns"].get<std::uint64_t>();
  counts.ok = true;
  return counts;
}

// One boot in a child process; the counts come back through a pipe.
BootCounts BootInChild(const MachineCase& machine_case, const fs::path& state, int earlier_sessions = 0) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    BootCounts counts;
    try {
      counts = BootOnce(machine_case, state, earlier_sessions);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "enumeration_bench: %s\n", error.what());
      counts.ok = false;
    }
    ssize_t written = write(pipe_ends[1], &counts, sizeof counts);
    _exit(written == static_cast<ssize_t>(sizeof counts) ? 0 : 1);
  }
  close(pipe_ends[1]);
  BootCounts counts;
  if (child < 0 || read(pipe_ends[0], &counts, sizeof counts) != static_cast<ssize_t>(sizeof counts)) counts.ok = false;
  close(pipe_ends[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return counts;
}

enum class Run { First, Unchanged, OneDeviceChanged, SecondSessionInBoot };
constexpr Run kRuns[] = {Run::First, Run::Unchanged, Run::OneDeviceChanged, Run::SecondSessionInBoot};

const char* RunName(Run run) {
  switch (run) {
    case Run::First: return "first boot";
    case Run::Unchanged: return "unchanged boot";
    case Run::OneDeviceChanged: return "one device changed";
    case Run::SecondSessionInBoot: return "second session";
  }
  return "";
}

enum class Family { Volumes, OsOptions };

struct FamilyInfo {
  Family family;
  const char* title;
  const char* key;
  std::vector<int> sizes;
};

const std::vector<FamilyInfo>& Families() {
  static const std::vector<FamilyInfo> families = {
      {Family::Volumes,
       "volume machine: N GPT volumes on SATA disks, an operating-system option for each",
       "Volumes",
       {10, 100, 1000}},
      {Family::OsOptions, "laptop with N valid operating-system options", "OsOptions", {20, 200, 2000}},
  };
  return families;
}

// The machine of a family and size, unchanged or with one device changed.
// The volume machine without the decision trace, which it does not need; the laptop's
// options each name a loader of their own (one folder per option on its system
// partition), so none repeats another.
MachineCase MakeMachine(Family family, int size, bool changed) {
  using namespace policy_machines;
  if (family == Family::Volumes) return {VolumeMachine(size, DefaultBootVolume(), changed, DecisionTrace::NotTold), {}};
  const fs::path laptop_file = fs::path(SELVANE_SOURCE_DIR) / "examples" / "machines" / "laptop.json";
  MachineWithFolder laptop = LaptopWithOsOptions(laptop_file, size, OsLoaders::OwnEach);
  if (changed) laptop.description = WithoutDevice(laptop.description, "usb-stick");
  return {laptop.description, laptop.base_folder};
}

struct Outcome {
  BootCounts counts;
  double case_seconds = 0;  // every boot of the case and what it builds, for the next size's prediction
  std::string skipped;      // why the case did not run
  bool ran = false;         // false also for a case --benchmark_filter left out
};

using OutcomeKey = std::tuple<Family, Run, int>;
std::map<OutcomeKey, Outcome>& Outcomes() {
  static std::map<OutcomeKey, Outcome> outcomes;
  return outcomes;
}

double BudgetSeconds() {
  const char* text = std::getenv("SELVANE_BENCH_BUDGET_SECONDS");
  return text ? std::strtod(text, nullptr) : 120.0;
}

// Why a case is skipped ("" when it runs): its host time predicted from the size before.
std::string SkipReason(Family family, Run run, int size) {
  const double budget = BudgetSeconds();
  if (budget <= 0) return "";
  const FamilyInfo* info = nullptr;
  for (const auto& candidate : Families())
    if (candidate.family == family) info = &candidate;
  int previous = 0;
  for (int candidate : info->sizes)
    if (candidate < size) previous = candidate;
  if (previous == 0) return "";
  const Outcome& before = Outcomes()[{family, run, previous}];
  if (!before.skipped.empty()) return "the size before was skipped";
  if (!before.ran) return "";  // left out by a filter: nothing to predict from
  // The phase may grow with the square of the size; the rest (building the machine and
  // its disk images, the boots before the one counted) grows with the size.
  const double growth = static_cast<double>(size) / previous;
  const double phase = before.counts.phase_seconds;
  const double predicted = phase * growth * growth + std::max(0.0, before.case_seconds - phase) * growth;
  if (predicted <= budget) return "";
  char text[160];
  std::snprintf(text, sizeof text, "predicted %.0f s of host time (%.1f s at %d), over the %.0f s budget", predicted,
                before.case_seconds, previous, budget);
  return text;
}

void Enumeration(benchmark::State& state, Family family, Run run) {
  const int size = static_cast<int>(state.range(0));
  Outcome& outcome = Outcomes()[{family, run, size}];
  outcome.skipped = SkipReason(family, run, size);
  if (!outcome.skipped.empty()) {
    state.SkipWithError(("skipped: " + outcome.skipped).c_str());
    for (auto _ : state) {
    }
    return;
  }
  outcome.ran = true;
  const fs::path folder = fs::temp_directory_path() / ("selvane-enumeration-bench-state-" + std::to_string(getpid()));
  const MachineCase machine = MakeMachine(family, size, false);
  const MachineCase changed = run == Run::OneDeviceChanged ? MakeMachine(family, size, true) : MachineCase{};
  for (auto _ : state) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto start = std::chrono::steady_clock::now();
    if (run == Run::Unchanged || run == Run::OneDeviceChanged) BootInChild(machine, folder);
    outcome.counts =
        BootInChild(run == Run::OneDeviceChanged ? changed : machine, folder, run == Run::SecondSessionInBoot ? 1 : 0);
    outcome.case_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!outcome.counts.ok) {
      outcome.skipped = "the boot failed";
      state.SkipWithError("the boot failed");
      break;
    }
    state.SetIterationTime(outcome.counts.phase_seconds);
  }
  fs::remove_all(folder);
  for (const MachineCase* used : {&machine, &changed})
    if (!used->base_folder.empty()) fs::remove_all(used->base_folder);
  const BootCounts& counts = outcome.counts;
  state.counters["variable_reads"] = static_cast<double>(counts.variable_reads);
  state.counters["get_variable_calls"] = static_cast<double>(counts.get_variable_calls);
  state.counters["boot_service_calls"] = static_cast<double>(counts.boot_service_calls);
  state.counters["pool_allocations"] = static_cast<double>(counts.pool_allocations);
  state.counters["set_variable_calls"] = static_cast<double>(counts.set_variable_calls);
  state.counters["flash_programs"] = static_cast<double>(counts.flash_programs);
  state.counters["modelled_ms"] = static_cast<double>(counts.modelled_ns) / 1e6;
}

void RegisterCases() {
  for (const auto& family : Families())
    for (Run run : kRuns) {
      std::string name = std::string("Enumeration/") + family.key + "/" + RunName(run);
      for (char& c : name)
        if (c == ' ') c = '_';
      auto* bench = benchmark::RegisterBenchmark(name.c_str(), Enumeration, family.family, run);
      for (int size : family.sizes) bench->Arg(size);
      bench->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
}

// The table: one row per run and size, then the ratio of each counter to the size before.
void PrintTable() {
  const char* kHeader = "%-20s %6s %10s %11s %12s %11s %11s %8s %12s %9s\n";
  for (const auto& family : Families()) {
    std::printf("\nBoot manager phase, %s\n", family.title);
    std::printf(kHeader, "run", "N", "reads", "GetVariable", "boot-service", "pool-allocs", "SetVariable", "flash",
                "modelled-ms", "host-s");
    for (Run run : kRuns) {
      const Outcome* before = nullptr;
      for (int size : family.sizes) {
        const Outcome& outcome = Outcomes()[{family.family, run, size}];
        if (!outcome.ran || !outcome.skipped.empty()) {
          const std::string note = outcome.skipped.empty() ? "not run" : "skipped: " + outcome.skipped;
          std::printf("%-20s %6d   %s\n", RunName(run), size, note.c_str());
          before = nullptr;
          continue;
        }
        const BootCounts& c = outcome.counts;
        std::printf(
            "%-20s %6d %10llu %11llu %12llu %11llu %11llu %8llu %12.1f %9.2f\n", RunName(run), size,
            static_cast<unsigned long long>(c.variable_reads), static_cast<unsigned long long>(c.get_variable_calls),
            static_cast<unsigned long long>(c.boot_service_calls), static_cast<unsigned long long>(c.pool_allocations),
            static_cast<unsigned long long>(c.set_variable_calls), static_cast<unsigned long long>(c.flash_programs),
            static_cast<double>(c.modelled_ns) / 1e6, c.phase_seconds);
        if (before != nullptr) {
          const BootCounts& b = before->counts;
          auto ratio = [](std::uint64_t now, std::uint64_t was) {
            return was == 0 ? (now == 0 ? 1.0 : 0.0) : static_cast<double>(now) / static_cast<double>(was);
          };
          std::printf("%-20s %6s %9.1fx %10.1fx %11.1fx %10.1fx %10.1fx %7.1fx %11.1fx %8.1fx\n", "  ratio", "",
                      ratio(c.variable_reads, b.variable_reads), ratio(c.get_variable_calls, b.get_variable_calls),
                      ratio(c.boot_service_calls, b.boot_service_calls), ratio(c.pool_allocations, b.pool_allocations),
                      ratio(c.set_variable_calls, b.set_variable_calls), ratio(c.flash_programs, b.flash_programs),
                      ratio(c.modelled_ns, b.modelled_ns),
                      b.phase_seconds > 0 ? c.phase_seconds / b.phase_seconds : 0.0);
        }
        before = &outcome;
      }
    }
  }
  std::printf(
      "\n(ratio: this size's counter over the size before's; \"0.0x\" where the size before counted 0 and\n"
      "this one did not. modelled-ms: the board time of docs/board-time.md; host-s: the simulator's\n"
      "wall time of the phase, Release build.)\n");
}

}  // namespace

int main(int argc, char** argv) {
  RegisterCases();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
