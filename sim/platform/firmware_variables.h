// The volatile variables a firmware publishes about itself, from the machine's
// "firmware" section: SecureBoot and SetupMode (one byte each), OsIndicationsSupported
// (eight bytes) and BootOptionSupport (four bytes), with boot-service and runtime
// access and read-only for callers, as a real firmware keeps them.
#pragma once

#include "sim/machine/machine.h"

namespace sim {

class VariableStore;

void PublishFirmwareVariables(VariableStore& variables, const FirmwareVariables& values);

}  // namespace sim
