// The run fwsim boot, fwsim explain and fwsim run share: leaving devices out of the
// machine, then dispatching its images, the platform boot manager's phase, the boot of
// its load options and ExitBootServices when the machine asks for them, and saving the
// state folder.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "sim/boot_phase/boot_manager_phase.h"
#include "sim/machine/machine.h"
#include "sim/platform/platform.h"

namespace fwsim {

// Leaves out the named devices (comma-separated) and, transitively, every device whose
// "parent" or "controller" is one of them. An unknown name is a CommandError (status 2).
void Unplug(sim::Machine& machine, const std::string& names);

// What follows the dispatch, as far as the machine asks for it: the boot manager's phase
// (with `phase`), the boot of BootNext and BootOrder, then ExitBootServices unless a
// loader took the machine over. Nothing runs once the run has ended (a reset, a fault,
// a takeover, an end from outside).
struct BootRun {
  nlohmann::json boot_manager;  // the phase's record; null when it did not run
  EFI_STATUS exit_boot_services = EFI_SUCCESS;
};
BootRun BootMachine(sim::Platform& platform, const sim::Machine& machine,
                    const sim::BootManagerPhaseSettings& phase = {});

// Writes the state folder; one that cannot be written is a CommandError (1).
void SaveMachineState(sim::Platform& platform);

// Dispatches the machine, boots it (BootMachine) and saves the state; returns the boot
// manager phase's record (null when the machine does not ask for the phase).
nlohmann::json RunMachine(sim::Platform& platform, const sim::Machine& machine);

// Prints why the run ended early: each image fault, or code left waiting for input.
void PrintEarlyEnd(const sim::Platform& platform);

}  // namespace fwsim
