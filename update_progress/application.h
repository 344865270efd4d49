// One run of the update progress application: start, the main loop and exit.
#pragma once

#include "uefi/tables.h"

inline constexpr const CHAR16* kLocateFailedMessage = u"Locate required protocols failed\r\n";

// Expects SupportInitialize to have been called. Returns the provider's status, or the
// failure that ended the run.
[[nodiscard]] EFI_STATUS RunUpdateProgress(EFI_HANDLE ImageHandle);
