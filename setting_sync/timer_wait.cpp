#include "setting_sync/timer_wait.h"

#include "hw/hw.h"

namespace {
constexpr UINT16 kPmTimerPort = 0x1808;
// 363 ticks of the 3.579545 MHz timer.
constexpr UINT32 kWaitTicks = 363;
// The timer counts in 24 bits: bit 23 of (target - reading) turns on once the
// reading has passed the target, across a wrap of the counter too.
constexpr UINT32 kPassedBit = 1u << 23;
}  // namespace

void WaitOnPowerManagementTimer() {
  const bool interrupts_were_enabled = SaveAndDisableInterrupts();
  const UINT32 target = IoRead32(kPmTimerPort) + kWaitTicks;
  (void)ReadTimeStampCounter();
  while (((target - IoRead32(kPmTimerPort)) & kPassedBit) == 0) CpuPause();
  (void)ReadTimeStampCounter();
  if (interrupts_were_enabled) RestoreInterrupts(true);
}
