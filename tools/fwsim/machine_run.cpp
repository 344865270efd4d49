// The machine run of fwsim boot, fwsim explain and fwsim run.
#include "tools/fwsim/machine_run.h"

#include <cstdio>
#include <set>

#include "sim/boot_phase/boot_manager_phase.h"
#include "sim/boot_phase/load_option_boot.h"
#include "sim/core/hex_text.h"
#include "sim/core/status_names.h"
#include "tools/fwsim/arguments.h"

namespace fwsim {

// Works in three steps: collect the names, spread to dependents, then erase. Every name is checked
// before anything is removed, so an unknown one throws with machine.devices untouched. Only that
// list shrinks; machine.document keeps its entries.
void Unplug(sim::Machine& machine, const std::string& names) {
  std::set<std::string> gone;
  std::size_t start = 0;
  // The bound is inclusive so that the text after the last comma is looked up too: "a,b" gives
  // "a", then start 2 gives "b", and start 4 ends the loop. An empty string or a trailing comma
  // therefore yields an empty name, which is looked up like the others.
  while (start <= names.size()) {
    std::size_t end = names.find(',', start);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(start, end - start);
    bool known = false;
    for (const auto& seed : machine.devices) known = known || seed.name == name;
    if (!known) throw CommandError(2, "--unplug: the machine has no device named \"" + name + "\"");
    gone.insert(name);
    start = end + 1;
  }
  // Passes repeat until one adds nothing, because a device may be listed before the one it hangs
  // from. With C (parent B) listed before B (parent A), unplugging A takes B in the first pass and
  // C in the second.
  for (bool more = true; more;) {
    more = false;
    for (const auto& seed : machine.devices) {
      if (gone.count(seed.name)) continue;
      const auto& entry = machine.document.at(nlohmann::json::json_pointer(seed.json_path));
      for (const char* link : {"parent", "controller"})
        if (entry.contains(link) && entry[link].is_string() && gone.count(entry[link].get<std::string>())) {
          gone.insert(seed.name);
          more = true;
        }
    }
  }
  std::erase_if(machine.devices, [&](const sim::DeviceSeed& seed) { return gone.count(seed.name) != 0; });
}

// Each stage checks for a reset first, since the stage before it may have requested one; the later
// stages are then skipped.
BootRun BootMachine(sim::Platform& platform, const sim::Machine& machine, const sim::BootManagerPhaseSettings& phase) {
  BootRun run;
  if (machine.boot_maintenance && !platform.ResetRequested())
    run.boot_manager = sim::RunBootManagerPhase(platform, phase);
  if (machine.boot_load_options && !platform.ResetRequested()) sim::BootLoadOptions(platform);
  // A loader that exited boot services has ended the boot; nothing is left to exit.
  if (machine.exit_boot_services && !platform.ResetRequested() && !platform.BootServicesExited())
    run.exit_boot_services = platform.ExitBootServices();
  return run;
}

void SaveMachineState(sim::Platform& platform) {
  try {
    platform.SaveState();
  } catch (const sim::StateError& error) {
    throw CommandError(1, error.what());
  }
}

nlohmann::json RunMachine(sim::Platform& platform, const sim::Machine& machine) {
  platform.Dispatch();
  const BootRun run = BootMachine(platform, machine);
  if (EFI_ERROR(run.exit_boot_services))
    std::printf("ExitBootServices: %s\n", sim::StatusName(run.exit_boot_services).c_str());
  SaveMachineState(platform);
  return run.boot_manager;
}

void PrintEarlyEnd(const sim::Platform& platform) {
  for (const auto& fault : platform.Faults())
    std::printf("  %s faulted at offset %s: %s; the run ended there\n", fault.image.c_str(),
                sim::Hex(fault.offset).c_str(), fault.kind.c_str());
  // Nanoseconds become whole milliseconds, rounded down: 2,500,900,000 ns prints as 2500.
  if (const auto& wait = platform.WaitingForInput())
    std::printf("  waiting for input: no key came in %llu ms after the key script ran out; the run ended there\n",
                static_cast<unsigned long long>((wait->ended_ns - wait->since_ns) / 1'000'000));
}

}  // namespace fwsim
