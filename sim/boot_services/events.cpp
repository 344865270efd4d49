/*
 * Keeps the events of the simulated platform and runs their notify functions in task priority
 * order. Signalling only marks a record and queues it under its notify level; DispatchAbove is the
 * one place here that calls notify functions, and Signal, SignalGroup, Check and Restore all end
 * up there. The current TPL is the shared state that decides what may run: work at or below it
 * stays queued until Restore lowers it.
 */
#include "sim/boot_services/events.h"

#include <algorithm>

#include "sim/pe/image_calls.h"

namespace sim {

namespace {

constexpr UINT32 kNotifyBits = EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;
// The two special signal types carry bits outside this mask (EVT_SIGNAL_EXIT_BOOT_SERVICES is
// 0x201), so Create must recognise them before it tests for unknown bits.
constexpr UINT32 kKnownBits = EVT_TIMER | EVT_RUNTIME | kNotifyBits;

// Both ends are excluded: TPL_CALLBACK (8) and TPL_NOTIFY (16) pass, TPL_APPLICATION (4) and
// TPL_HIGH_LEVEL (31) do not.
bool IsNotifyTpl(EFI_TPL tpl) { return tpl > TPL_APPLICATION && tpl < TPL_HIGH_LEVEL; }

}  // namespace

EFI_STATUS EventSystem::Create(UINT32 type, EFI_TPL notify_tpl, EFI_EVENT_NOTIFY notify, const void* context,
                               const EFI_GUID* group, EFI_EVENT* event) {
  if (event == nullptr) return EFI_INVALID_PARAMETER;
  std::optional<EFI_GUID> event_group;
  if (group != nullptr) event_group = *group;
  // The two signal types are event groups under another name.
  if (type == EVT_SIGNAL_EXIT_BOOT_SERVICES || type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    if (group != nullptr) return EFI_INVALID_PARAMETER;
    event_group =
        type == EVT_SIGNAL_EXIT_BOOT_SERVICES ? EFI_EVENT_GROUP_EXIT_BOOT_SERVICES : kEventGroupVirtualAddressChange;
  } else if ((type & ~kKnownBits) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((type & kNotifyBits) == kNotifyBits) return EFI_INVALID_PARAMETER;
  // Function and level are checked only if a notify bit is set; an event without one may pass null
  // and any level.
  if ((type & kNotifyBits) != 0 && (notify == nullptr || !IsNotifyTpl(notify_tpl))) return EFI_INVALID_PARAMETER;

  auto record = std::make_unique<EventRecord>();
  record->sequence = next_sequence_++;
  record->type = type;
  record->notify_tpl = notify_tpl;
  record->notify = notify;
  record->context = const_cast<void*>(context);
  record->group = event_group;
  EventRecord* raw = record.get();
  // This list owns the record for good, so its address is not reused and a closed handle cannot
  // come to mean a newer event.
  all_.push_back(std::move(record));
  live_.push_back(raw);
  by_address_[raw] = raw;
  *event = raw;
  return EFI_SUCCESS;
}

EventRecord* EventSystem::Lookup(EFI_EVENT event) const {
  auto found = by_address_.find(event);
  return found == by_address_.end() ? nullptr : found->second;
}

EFI_STATUS EventSystem::Close(EFI_EVENT event) {
  EventRecord* record = Lookup(event);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  // Must leave the queue first, or a later dispatch would still call the notify function of a
  // closed event.
  Dequeue(record);
  record->live = false;
  record->armed = false;
  by_address_.erase(record);
  live_.erase(std::find(live_.begin(), live_.end(), record));
  return EFI_SUCCESS;
}

EFI_STATUS EventSystem::Signal(EFI_EVENT event) {
  EventRecord* record = Lookup(event);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  if (record->group) {
    SignalGroup(*record->group);
    return EFI_SUCCESS;
  }
  SignalOne(record);
  DispatchAbove(current_);
  return EFI_SUCCESS;
}

void EventSystem::SignalGroup(const EFI_GUID& group) {
  // Members are collected and all marked before any notify function runs, so one that closes or
  // creates events cannot disturb the walk over the live list.
  std::vector<EventRecord*> members;
  for (EventRecord* record : live_)
    if (record->group && *record->group == group) members.push_back(record);
  for (EventRecord* record : members) SignalOne(record);
  DispatchAbove(current_);
}

EFI_STATUS EventSystem::Check(EFI_EVENT event) {
  EventRecord* record = Lookup(event);
  if (record == nullptr || (record->type & EVT_NOTIFY_SIGNAL) != 0) return EFI_INVALID_PARAMETER;
  if (!record->signaled && (record->type & EVT_NOTIFY_WAIT) != 0) {
    // A wait event's notify function is how it finds out whether it should be signalled.
    Queue(record);
    // If the caller runs at or above the event's notify level, the function stays queued and the
    // check reports EFI_NOT_READY.
    DispatchAbove(current_);
    record = Lookup(event);  // the notify function may have closed it
    if (record == nullptr) return EFI_NOT_READY;
  }
  if (!record->signaled) return EFI_NOT_READY;
  // A successful check consumes the signal, so the next one needs a new signal.
  record->signaled = false;
  return EFI_SUCCESS;
}

EFI_TPL EventSystem::Raise(EFI_TPL new_tpl) {
  EFI_TPL old = current_;
  if (new_tpl < current_ || new_tpl > TPL_HIGH_LEVEL) {
    instruments_.Count("BootServices.RaiseTPL.Invalid");
    return old;
  }
  current_ = new_tpl;
  return old;
}

void EventSystem::Restore(EFI_TPL old_tpl) {
  if (old_tpl > current_) {
    instruments_.Count("BootServices.RestoreTPL.Invalid");
    return;
  }
  // Interrupts come back on: a timer tick that was held off is taken now.
  if (current_ >= TPL_HIGH_LEVEL && old_tpl < TPL_HIGH_LEVEL && !timers_stopped_) SignalDueTimers();
  // This also lowers the TPL itself, even with nothing queued, because DispatchAbove leaves it at
  // the given floor.
  DispatchAbove(old_tpl);
}

// Never lowers: Lock(8) at TPL 16 stays at 16 and returns 16.
EFI_TPL EventSystem::Lock(EFI_TPL level) {
  EFI_TPL old = current_;
  current_ = std::max(current_, level);
  return old;
}

void EventSystem::SignalOne(EventRecord* record) {
  // Signals repeated before the notify function has run merge into one call.
  if (record->signaled) return;
  record->signaled = true;
  if ((record->type & EVT_NOTIFY_SIGNAL) != 0) Queue(record);
}

void EventSystem::Queue(EventRecord* record) {
  if (record->queued) return;
  record->queued = true;
  pending_[record->notify_tpl].push_back(record);
}

void EventSystem::Dequeue(EventRecord* record) {
  if (!record->queued) return;
  auto& queue = pending_[record->notify_tpl];
  queue.erase(std::find(queue.begin(), queue.end(), record));
  record->queued = false;
}

void EventSystem::DispatchAbove(EFI_TPL floor) {
  // The TPL comes back to `floor` also when the simulator unwinds through a notify
  // function (a system reset).
  struct Floor {
    EFI_TPL& current;
    EFI_TPL floor;
    ~Floor() { current = floor; }
  } restore{current_, floor};
  for (;;) {
    // The search restarts from the top after each call, since a notify function may have queued
    // something higher. With floor 4 and work at 8 and 16, level 16 is emptied first, then 8.
    EFI_TPL level = TPL_HIGH_LEVEL;
    while (level > floor && pending_[level].empty()) --level;
    if (level <= floor) break;
    current_ = level;
    EventRecord* record = pending_[level].front();
    pending_[level].pop_front();
    record->queued = false;
    // Cleared before the call so that the function can signal its own event again. Wait events
    // keep their flag, which Check reads.
    if ((record->type & EVT_NOTIFY_SIGNAL) != 0) record->signaled = false;
    // The notify function may close this event or any other one; nothing of the
    // record is used after the call.
    EFI_EVENT_NOTIFY notify = record->notify;
    void* context = record->context;
    CallIntoImage([&] { notify(record, context); });
  }
}

}  // namespace sim
