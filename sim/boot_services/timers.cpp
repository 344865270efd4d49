// Timer events on the virtual clock.
#include <algorithm>
#include <limits>

#include "sim/boot_services/events.h"

namespace sim {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Compares before adding so that the sum cannot wrap: kMax - 5 plus 10 gives kMax.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

// Timer periods come in units of 100 ns.
std::uint64_t HundredNsToNs(UINT64 value) { return value > kMax / 100 ? kMax : value * 100; }

// A time already on a tick stays. If the tick were 10, 23 would leave a rest of 3 and become 30,
// while 20 would stay 20.
std::uint64_t RoundUpToTick(std::uint64_t ns) {
  std::uint64_t tick = EventSystem::kTimerTickNanoseconds;
  std::uint64_t rest = ns % tick;
  return rest == 0 ? ns : SaturatingAdd(ns - rest, tick);
}

}  // namespace

EFI_STATUS EventSystem::SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger_time) {
  EventRecord* record = Lookup(event);
  if (record == nullptr || (record->type & EVT_TIMER) == 0 || type > TimerRelative) return EFI_INVALID_PARAMETER;
  std::uint64_t now = clock_.NowNanoseconds();
  std::uint64_t delay = HundredNsToNs(trigger_time);
  // Cancelling only disarms; the trigger time stored below is ignored while the record is not
  // armed.
  record->armed = type != TimerCancel;
  record->periodic = type == TimerPeriodic;
  record->period_ns = record->periodic ? delay : 0;
  // A trigger time of zero means the next timer tick.
  record->trigger_ns = SaturatingAdd(now, std::max<std::uint64_t>(delay, 1));
  return EFI_SUCCESS;
}

bool EventSystem::AnyTimerArmed() const {
  return std::any_of(live_.begin(), live_.end(), [](const EventRecord* record) { return record->armed; });
}

std::optional<std::uint64_t> EventSystem::NextTimerTick() const {
  // The same condition makes TimerTick do nothing, so no tick is announced that would have no
  // effect.
  if (timers_stopped_ || current_ >= TPL_HIGH_LEVEL) return std::nullopt;
  std::optional<std::uint64_t> next;
  for (const EventRecord* record : live_) {
    if (!record->armed) continue;
    std::uint64_t tick = RoundUpToTick(record->trigger_ns);
    if (!next || tick < *next) next = tick;
  }
  return next;
}

void EventSystem::TimerTick() {
  if (timers_stopped_ || current_ >= TPL_HIGH_LEVEL) return;
  SignalDueTimers();
  DispatchAbove(current_);
}

// Due timers are gathered first and then signalled in order of trigger time; equal times keep
// their order in live_.
void EventSystem::SignalDueTimers() {
  std::uint64_t now = clock_.NowNanoseconds();
  std::vector<EventRecord*> due;
  for (EventRecord* record : live_)
    if (record->armed && record->trigger_ns <= now) due.push_back(record);
  std::stable_sort(due.begin(), due.end(),
                   [](const EventRecord* a, const EventRecord* b) { return a->trigger_ns < b->trigger_ns; });
  for (EventRecord* record : due) {
    if (record->periodic) {
      // Advancing from the old trigger keeps the phase. With trigger 100 and period 50, a tick at
      // 120 sets 150. A tick at 400 finds 150 already past and sets 401, so missed periods
      // collapse into one signal.
      record->trigger_ns = SaturatingAdd(record->trigger_ns, record->period_ns);
      if (record->trigger_ns <= now) record->trigger_ns = now + 1;  // at most once per tick
    } else {
      record->armed = false;
    }
    SignalOne(record);
  }
}

}  // namespace sim
