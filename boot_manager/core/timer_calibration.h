// The timer calibration wait at start: about 101 microseconds (363 ticks of the ACPI
// power-management timer) with interrupts off, skipped when the platform's calibration
// HOB exists. Nothing it measures is kept.
#pragma once

#include "uefi/base_types.h"

inline constexpr EFI_GUID kTimerCalibratedHobGuid = {
    0x3fca54f6, 0xe1a2, 0x4b20, {0xbe, 0x76, 0x92, 0x6b, 0x4b, 0x48, 0xbf, 0xaa}};
inline constexpr UINT16 kAcpiPmTimerPort = 0x1808;
inline constexpr UINT32 kCalibrationTicks = 363;
// A timer that never reaches the target (absent or stuck) ends the wait after this many
// readings instead of hanging the boot.
inline constexpr UINT32 kCalibrationMaxReadings = 0x100000;

void TimerCalibrationWait();
