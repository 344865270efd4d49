// What boot option enumeration costs on machines with 10, 100 and 1,000 volumes and
// options: virtual time, boot-service calls, variable reads and writes and flash
// programs of the boot manager phase (SetupFormsSignal and the boot maintenance option,
// which runs the enumeration), for a first boot, an unchanged second boot from the same
// state folder, and a boot after one volume was taken out; and for a second session in
// the same boot, whose enumeration finds the same handles and language and only
// validates.
//
// Each boot runs in a child process, so the host-linked driver starts from load-time
// state as a real boot does; the variable store persists between them in a state folder.
// The reported time is the wall time of the phase (manual time).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "tests/policy_record/policy_machines.h"
#include "sim/boot_phase/boot_manager_phase.h"
#include "sim/boot_services/boot_services.h"
#include "sim/platform/platform.h"

namespace {

struct BootCounts {
  double phase_seconds = 0;
  std::uint64_t virtual_ns = 0;
  std::uint64_t boot_service_calls = 0;
  std::uint64_t variable_reads = 0;
  std::uint64_t variable_writes = 0;
  std::uint64_t flash_programs = 0;
  std::uint64_t pool_allocations = 0;
  bool ok = false;
};

std::uint64_t BootServiceCalls(const sim::Instruments& stats) {
  std::uint64_t total = 0;
  for (const auto& [name, count] : stats.calls)
    if (name.rfind("BootServices.", 0) == 0) total += count;
  return total;
}

// One boot; with EarlierSessions, the boot maintenance option is booted that many times
// before the phase that is counted (which then raises no SetupFormsSignal again).
BootCounts BootOnce(const nlohmann::json& description, const std::filesystem::path& state, int EarlierSessions) {
  sim::Machine machine = sim::ParseMachine(description.dump(), "enumeration.json");
  sim::Platform platform(machine, {.state_dir = state});
  platform.Dispatch();
  sim::BootManagerPhaseSettings settings;
  for (int session = 0; session < EarlierSessions; ++session) {
    sim::RunBootManagerPhase(platform, settings);
    settings.raise_setup_forms = false;
  }
  sim::Instruments& stats = platform.Stats();
  const sim::Instruments before = stats;
  const std::uint64_t virtual_before = platform.Clock().NowNanoseconds();
  const std::uint64_t pool_before = platform.Boot().Memory().pool_allocations;
  const auto start = std::chrono::steady_clock::now();
  sim::RunBootManagerPhase(platform, settings);
  const auto end = std::chrono::steady_clock::now();
  platform.SaveState();
  BootCounts counts;
  counts.phase_seconds = std::chrono::duration<double>(end - start).count();
  counts.virtual_ns = platform.Clock().NowNanoseconds() - virtual_before;
  counts.boot_service_calls = BootServiceCalls(stats) - BootServiceCalls(before);
  counts.variable_reads = stats.variable_reads - before.variable_reads;
  counts.variable_writes = stats.variable_writes - before.variable_writes;
  counts.flash_programs = stats.flash_programs - before.flash_programs;
  counts.pool_allocations = platform.Boot().Memory().pool_allocations - pool_before;
  counts.ok = true;
  return counts;
}

// One boot in a child process; the counts come back through a pipe.
BootCounts BootInChild(const nlohmann::json& description, const std::filesystem::path& state,
                       int EarlierSessions = 0) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    BootCounts counts;
    try {
      counts = BootOnce(description, state, EarlierSessions);
    } catch (const std::exception&) {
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

void Enumeration(benchmark::State& state, Run run) {
  const int volumes = static_cast<int>(state.range(0));
  const std::filesystem::path volume = policy_machines::DefaultBootVolume();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("selvane-enumeration-bench-state-" + std::to_string(getpid()));
  const nlohmann::json machine = policy_machines::VolumeMachine(volumes, volume, false);
  const nlohmann::json changed = policy_machines::VolumeMachine(volumes, volume, true);
  BootCounts counts;
  for (auto _ : state) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (run == Run::Unchanged || run == Run::OneDeviceChanged) BootInChild(machine, folder);
    counts = BootInChild(run == Run::OneDeviceChanged ? changed : machine, folder, run == Run::SecondSessionInBoot ? 1 : 0);
    if (!counts.ok) {
      state.SkipWithError("the boot failed");
      break;
    }
    state.SetIterationTime(counts.phase_seconds);
  }
  std::filesystem::remove_all(folder);
  state.counters["virtual_us"] = static_cast<double>(counts.virtual_ns) / 1000.0;
  state.counters["boot_service_calls"] = static_cast<double>(counts.boot_service_calls);
  state.counters["variable_reads"] = static_cast<double>(counts.variable_reads);
  state.counters["variable_writes"] = static_cast<double>(counts.variable_writes);
  state.counters["flash_programs"] = static_cast<double>(counts.flash_programs);
  state.counters["pool_allocations"] = static_cast<double>(counts.pool_allocations);
}

void BM_EnumerationFirstBoot(benchmark::State& state) { Enumeration(state, Run::First); }
void BM_EnumerationUnchangedBoot(benchmark::State& state) { Enumeration(state, Run::Unchanged); }
void BM_EnumerationOneDeviceChanged(benchmark::State& state) { Enumeration(state, Run::OneDeviceChanged); }
void BM_EnumerationSecondSessionInBoot(benchmark::State& state) { Enumeration(state, Run::SecondSessionInBoot); }

BENCHMARK(BM_EnumerationFirstBoot)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumerationUnchangedBoot)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumerationOneDeviceChanged)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumerationSecondSessionInBoot)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
