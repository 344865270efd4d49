/*
 * Defines the zero-initialised driver state; resetting it overwrites fields and closes or frees
 * nothing.
 */
#include "boot_manager/core/driver_state.h"

constinit DriverCoreState gDriverCore = {};

void ResetDriverCoreState() { gDriverCore = DriverCoreState{}; }
