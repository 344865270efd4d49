/*
 * Spins until the power-management timer has advanced by a fixed number of ticks.
 */
#include "boot_manager/core/timer_calibration.h"

#include "hw/hw.h"
#include "support/platform_config/hob_list.h"

namespace {
constexpr UINT32 kTimerPassedBit = 1u << 23;  // the 24-bit timer has gone past the target
}  // namespace

void TimerCalibrationWait() {
  if (FindGuidHob(kTimerCalibratedHobGuid) != nullptr) return;
  bool wereEnabled = SaveAndDisableInterrupts();
  ReadTimeStampCounter();
  UINT32 target = IoRead32(kAcpiPmTimerPort) + kCalibrationTicks;
  for (UINT32 reading = 0; reading < kCalibrationMaxReadings; ++reading) {
    // Before the target the difference is at most 363 and bit 23 is clear; one tick past it the
    // subtraction wraps to 0xFFFFFFFF and the bit is set. Testing this bit also copes with the
    // timer's 24-bit rollover.
    if (((target - IoRead32(kAcpiPmTimerPort)) & kTimerPassedBit) != 0) break;
    CpuPause();
  }
  ReadTimeStampCounter();
  if (wereEnabled) RestoreInterrupts(true);
}
