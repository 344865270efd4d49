// The driver's operations on the signal point registry whose records the platform's
// drivers share (platform_records/signal_points.h).
#pragma once

#include "platform_records/signal_points.h"

// The operations work on the registry list the driver created or found at start
// (gDriverCore.SignalPointList). Without one (pool was exhausted at start) they find
// nothing, create nothing and report EFI_OUT_OF_RESOURCES.
SignalPointHeader* FindSignalPoint(const EFI_GUID* Guid);
[[nodiscard]] EFI_STATUS RegisterSignalHandler(const EFI_GUID* Guid, UINT32 Priority, SignalPointFunction Function,
                                               SignalPointHandler** Handler);
EFI_STATUS TriggerSignalPoint(const EFI_GUID* Guid, SignalPointContext* Context);
void UnregisterSignalHandler(SignalPointHandler* Handler);
