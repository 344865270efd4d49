// The "Set Time Out Value" page (form 0x1012): one numeric question for the Timeout
// variable, with the stored value as its default.
#pragma once

#include "boot_manager/maintenance_pages/session/maintenance_context.h"

// "Auto Boot Time-out" (question 0x1200, BmmData offset 0, 0 to 65535 seconds) starting
// at the value of Timeout; a Timeout that is missing or not 2 bytes long shows 0.
void BuildTimeoutPage(MaintenanceContext* Context);
