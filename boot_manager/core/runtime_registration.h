// Registration of driver variables (pointers and physical addresses) with the
// platform's runtime address registration service, so that they are converted when the
// OS switches to virtual addressing. Only a runtime-code image registers anything; the
// helpers answer EFI_ABORTED otherwise, or without the service.
#pragma once

#include "uefi/status.h"

[[nodiscard]] EFI_STATUS RegisterRuntimeAddress(const void* Variable);
EFI_STATUS UnregisterRuntimeAddress(const void* Variable);
bool RuntimeRegistrationActive();

// Library initialisation step: the runtime code flag, then the service (or a
// notification that waits for it).
void SetUpRuntimeAddressRegistration();
