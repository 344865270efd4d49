// The run fwsim boot and fwsim explain share: leaving devices out of the machine, then
// dispatching its images, the platform boot manager's phase, the boot of its load
// options and ExitBootServices when the machine asks for them, and saving the state
// folder.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "sim/machine/machine.h"
#include "sim/platform/platform.h"

namespace fwsim {

// Leaves out the named devices (comma-separated) and, transitively, every device whose
// "parent" or "controller" is one of them. An unknown name is a CommandError (status 2).
void Unplug(sim::Machine& machine, const std::string& names);

// Runs the machine; returns the boot manager phase's record (null when the machine does
// not ask for the phase). A state folder that cannot be written is a CommandError (1).
nlohmann::json RunMachine(sim::Platform& platform, const sim::Machine& machine);

// Prints why the run ended early: each image fault, or code left waiting for input.
void PrintEarlyEnd(const sim::Platform& platform);

}  // namespace fwsim
