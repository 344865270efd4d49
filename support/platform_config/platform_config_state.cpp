/*
 * Defines the shared state, constant-initialised so that no start-up constructor is needed.
 */
#include "support/platform_config/platform_config_state.h"

constinit PlatformConfigState gPlatformConfig = {};

void ResetPlatformConfigState() { gPlatformConfig = PlatformConfigState{}; }
