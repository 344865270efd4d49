// Events, event groups, task priority levels and timers.
//
// Notification functions are queued per TPL and dispatched, highest level first,
// whenever the current TPL drops below their level: at the end of SignalEvent, in
// RestoreTPL, after a timer tick. A closed event is kept as a dead record so that a
// stale handle is refused and a notify function may close its own event.
//
// Timers run on the virtual clock with a timer tick of kTimerTickNanoseconds: a timer
// fires at the first tick at or after its trigger time, at most once per tick, and
// only while the TPL is below TPL_HIGH_LEVEL (interrupts enabled).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "sim/core/instruments.h"
#include "sim/core/virtual_clock.h"
#include "uefi/tables.h"

namespace sim {

inline constexpr EFI_GUID kEventGroupVirtualAddressChange = {
    0x13fa7698, 0xc831, 0x49c7, {0x87, 0xea, 0x8f, 0x43, 0xfc, 0xc2, 0x51, 0x96}};

struct EventRecord {
  std::uint64_t sequence;
  UINT32 type;
  EFI_TPL notify_tpl;
  EFI_EVENT_NOTIFY notify;
  void* context;
  std::optional<EFI_GUID> group;
  bool live = true;
  bool signaled = false;
  bool queued = false;
  // Timer state.
  bool armed = false;
  bool periodic = false;
  std::uint64_t trigger_ns = 0;
  std::uint64_t period_ns = 0;
};

class EventSystem {
 public:
  static constexpr std::uint64_t kTimerTickNanoseconds = 1'000'000;

  EventSystem(VirtualClock& clock, Instruments& instruments) : clock_(clock), instruments_(instruments) {}

  EFI_STATUS Create(UINT32 type, EFI_TPL notify_tpl, EFI_EVENT_NOTIFY notify, const void* context,
                    const EFI_GUID* group, EFI_EVENT* event);
  EFI_STATUS Close(EFI_EVENT event);
  EFI_STATUS Signal(EFI_EVENT event);
  void SignalGroup(const EFI_GUID& group);
  EFI_STATUS Check(EFI_EVENT event);
  EFI_STATUS SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger_time);
  EventRecord* Lookup(EFI_EVENT event) const;
  std::size_t OpenCount() const { return live_.size(); }

  EFI_TPL Current() const { return current_; }
  // The RaiseTPL/RestoreTPL services: a call that would lower (raise) the TPL is a
  // caller's fault; it is counted and ignored.
  EFI_TPL Raise(EFI_TPL new_tpl);
  void Restore(EFI_TPL old_tpl);
  // Raises to at least `level` for the simulator's own critical sections; returns the
  // level to hand back to Restore.
  EFI_TPL Lock(EFI_TPL level);
  // Puts the TPL back without dispatching (after an image's Exit unwound its frames).
  void ResetTpl(EFI_TPL tpl) { current_ = tpl; }

  // Virtual time of the tick at which the next armed timer fires; none while no timer
  // is armed, timers are stopped or interrupts are off.
  std::optional<std::uint64_t> NextTimerTick() const;
  // A timer interrupt at the current virtual time: signals the timers that are due
  // and dispatches what the TPL allows.
  void TimerTick();
  bool AnyTimerArmed() const;
  void StopTimers() { timers_stopped_ = true; }

 private:
  void SignalOne(EventRecord* event);
  void Queue(EventRecord* event);
  void Dequeue(EventRecord* event);
  void DispatchAbove(EFI_TPL floor);
  void SignalDueTimers();

  VirtualClock& clock_;
  Instruments& instruments_;
  EFI_TPL current_ = TPL_APPLICATION;
  bool timers_stopped_ = false;
  std::uint64_t next_sequence_ = 1;
  std::vector<std::unique_ptr<EventRecord>> all_;  // dead records stay
  std::vector<EventRecord*> live_;                 // creation order
  std::unordered_map<const void*, EventRecord*> by_address_;
  std::array<std::deque<EventRecord*>, TPL_HIGH_LEVEL + 1> pending_;
};

}  // namespace sim
