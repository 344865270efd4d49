// Event services, Stall and the watchdog on the virtual clock.
#include <algorithm>

#include "sim/boot_services/impl.h"

namespace sim {

namespace {

// WaitForEvent gives up after this much virtual time with nothing ready, so a run that
// waits for an event nobody will signal ends instead of spinning through timer ticks.
constexpr std::uint64_t kLongestWaitNanoseconds = 10ULL * 60 * 1'000'000'000;

}  // namespace

EFI_STATUS BootServices::Impl::CreateEvent(UINT32 type, EFI_TPL notify_tpl, EFI_EVENT_NOTIFY notify, void* context,
                                           EFI_EVENT* event) {
  return events.Create(type, notify_tpl, notify, context, nullptr, event);
}

EFI_STATUS BootServices::Impl::CreateEventEx(UINT32 type, EFI_TPL notify_tpl, EFI_EVENT_NOTIFY notify,
                                             const void* context, const EFI_GUID* group, EFI_EVENT* event) {
  return events.Create(type, notify_tpl, notify, context, group, event);
}

EFI_STATUS BootServices::Impl::SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger_time) {
  return events.SetTimer(event, type, trigger_time);
}

EFI_STATUS BootServices::Impl::SignalEvent(EFI_EVENT event) { return events.Signal(event); }

EFI_STATUS BootServices::Impl::CheckEvent(EFI_EVENT event) { return events.Check(event); }

EFI_STATUS BootServices::Impl::CloseEvent(EFI_EVENT event) {
  // Checked first, so that an invalid event leaves the protocol database untouched.
  if (events.Lookup(event) == nullptr) return EFI_INVALID_PARAMETER;
  // Protocol registrations refer to the event, so they go before it is closed; otherwise a later
  // install could try to signal a closed event.
  db.DropRegistrations(event);
  return events.Close(event);
}

EFI_STATUS BootServices::Impl::WaitForEvent(UINTN count, EFI_EVENT* wait_events, UINTN* index) {
  if (count == 0 || wait_events == nullptr || index == nullptr) return EFI_INVALID_PARAMETER;
  if (events.Current() != TPL_APPLICATION) return EFI_UNSUPPORTED;
  std::uint64_t started = clock.NowNanoseconds();
  for (;;) {
    for (UINTN i = 0; i < count; ++i) {
      EFI_STATUS status = events.Check(wait_events[i]);
      // An error from Check ends the wait too, with the index naming the event at fault. Each scan
      // starts at 0, so the lowest index wins when several events are ready.
      if (status != EFI_NOT_READY) {
        *index = i;
        return status;
      }
    }
    // The hook runs before any timer tick, so the input it feeds is noticed without virtual time
    // passing here.
    if (idle && idle()) continue;
    std::optional<std::uint64_t> next = events.NextTimerTick();
    if (!next || clock.NowNanoseconds() - started >= kLongestWaitNanoseconds) break;
    // A tick that is already due gives an advance of 0, which still makes AdvanceTime process it.
    AdvanceTime(*next > clock.NowNanoseconds() ? *next - clock.NowNanoseconds() : 0);
  }
  instruments.Count("BootServices.WaitForEvent.Stuck");
  return EFI_NOT_READY;
}

EFI_STATUS BootServices::Impl::Stall(UINTN microseconds) {
  // Saturates where the conversion to nanoseconds would overflow.
  AdvanceTime(microseconds > ~0ULL / 1000 ? ~0ULL : microseconds * 1000);
  return EFI_SUCCESS;
}

// Moves the clock from tick to tick rather than in one jump, so notify functions see the time at
// which their timer fired. From 0.4 ms, an advance of 2 ms has its target at 2.4 ms: ticks due at
// 1 ms and 2 ms run at those times, then the clock covers the last 0.4 ms.
void BootServices::Impl::AdvanceTime(std::uint64_t nanoseconds) {
  std::uint64_t now = clock.NowNanoseconds();
  std::uint64_t target = nanoseconds > ~0ULL - now ? ~0ULL : now + nanoseconds;
  for (;;) {
    std::optional<std::uint64_t> tick = events.NextTimerTick();
    if (!tick || *tick > target) break;
    now = clock.NowNanoseconds();  // notify functions may have stalled meanwhile
    if (*tick > now) clock.AdvanceNanoseconds(*tick - now);
    // Comes before the notifications, so a deadline that has been reached is counted even if one
    // of them sets the watchdog again.
    CheckWatchdog();
    events.TimerTick();
  }
  now = clock.NowNanoseconds();
  // Notify functions that stall advance the same clock and may have carried it past the target, in
  // which case nothing is left to add.
  if (now < target) clock.AdvanceNanoseconds(target - now);
  CheckWatchdog();
}

EFI_STATUS BootServices::Impl::SetWatchdogTimer(UINTN timeout, UINT64 code, UINTN data_size, CHAR16* data) {
  // A timeout of 0 disarms the watchdog; any other value starts a new period and clears an earlier
  // expiry.
  watchdog.armed = timeout != 0;
  watchdog.code = code;
  watchdog.expired = false;
  std::uint64_t now = clock.NowNanoseconds();
  // Seconds become nanoseconds, so 300 gives 300,000,000,000. This product and the sum below both
  // saturate, as a wrapped deadline would expire at once.
  std::uint64_t delay = timeout > ~0ULL / 1'000'000'000 ? ~0ULL : timeout * 1'000'000'000;
  watchdog.deadline_ns = delay > ~0ULL - now ? ~0ULL : now + delay;
  return EFI_SUCCESS;
}

void BootServices::Impl::CheckWatchdog() {
  // The expired flag limits the count to one per arming. Reaching the deadline exactly counts as
  // expiry.
  if (!watchdog.armed || watchdog.expired || clock.NowNanoseconds() < watchdog.deadline_ns) return;
  // A real platform resets here; the simulator records it for the run report.
  watchdog.expired = true;
  instruments.Count("BootServices.WatchdogExpired");
}

}  // namespace sim
