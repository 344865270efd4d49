// The start-up wait on the ACPI power-management timer (about 100 microseconds),
// with interrupts disabled for its duration.
#pragma once

void WaitOnPowerManagementTimer();
