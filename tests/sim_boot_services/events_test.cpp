// Events, task priority levels, event groups and timers on the virtual clock.
#include <string>

#include "tests/sim_boot_services/fixture.h"

namespace sim::testing {
namespace {

class EventsTest : public BootServicesTest {
 protected:
  struct Notification {
    std::string name;
    EFI_TPL tpl;            // the TPL the notify function ran at
    std::uint64_t time_ns;  // virtual time when it ran
  };

  // One notify function's context: what to record and what to do when called.
  struct Probe {
    EventsTest* test;
    std::string name;
    std::function<void(EFI_EVENT)> action;
  };

  // RaiseTPL returns the previous level, so raising to the top and restoring at once reads the
  // current TPL. TPL_HIGH_LEVEL is the highest, so the raise is valid from any level. The entry is
  // logged before the action runs, which puts notifications nested in the action after it.
  static void EFIAPI Notify(EFI_EVENT event, void* context) {
    auto* probe = static_cast<Probe*>(context);
    EventsTest* test = probe->test;
    EFI_TPL tpl = test->bs_->RaiseTPL(TPL_HIGH_LEVEL);
    test->bs_->RestoreTPL(tpl);
    test->log_.push_back({probe->name, tpl, test->clock_.NowNanoseconds()});
    if (probe->action) probe->action(event);
  }

  EFI_EVENT Create(UINT32 type, EFI_TPL tpl, const std::string& name, std::function<void(EFI_EVENT)> action = {},
                   const EFI_GUID* group = nullptr) {
    // The event keeps the raw Probe address as its context. Holding each Probe through a
    // unique_ptr keeps that address fixed when the vector grows.
    probes_.push_back(std::make_unique<Probe>(Probe{this, name, std::move(action)}));
    EFI_EVENT event = nullptr;
    EXPECT_EQ(bs_->CreateEventEx(type, tpl, Notify, probes_.back().get(), group, &event), EFI_SUCCESS);
    return event;
  }

  std::vector<std::string> Ran() const {
    std::vector<std::string> names;
    for (const Notification& n : log_) names.push_back(n.name);
    return names;
  }

  std::vector<Notification> log_;
  std::vector<std::unique_ptr<Probe>> probes_;
};

using Names = std::vector<std::string>;

TEST_F(EventsTest, PendingNotificationsRunHighestTplFirstWhenTheTplDrops) {
  EFI_EVENT callback1 = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "callback1");
  EFI_EVENT notify = Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "notify");
  EFI_EVENT callback2 = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "callback2");

  // Holds all notifications back, so that the three events are pending together and their order
  // can be seen.
  EFI_TPL old = bs_->RaiseTPL(TPL_HIGH_LEVEL);
  EXPECT_EQ(old, TPL_APPLICATION);
  for (EFI_EVENT event : {callback1, notify, callback2}) ASSERT_EQ(bs_->SignalEvent(event), EFI_SUCCESS);
  ASSERT_EQ(bs_->SignalEvent(callback1), EFI_SUCCESS);  // signalled twice, queued once
  EXPECT_TRUE(log_.empty());

  bs_->RestoreTPL(TPL_NOTIFY);
  EXPECT_TRUE(log_.empty()) << "nothing runs at or below the current TPL";
  bs_->RestoreTPL(TPL_APPLICATION);
  // The higher TPL goes first although it was signalled second. The two at TPL_CALLBACK keep the
  // order in which they were signalled.
  EXPECT_EQ(Ran(), (Names{"notify", "callback1", "callback2"}));
  EXPECT_EQ(log_[0].tpl, TPL_NOTIFY) << "a notify function runs at its own TPL";
  EXPECT_EQ(log_[1].tpl, TPL_CALLBACK);
  EXPECT_EQ(services_.CurrentTpl(), TPL_APPLICATION);
}

TEST_F(EventsTest, SignalFromANotifyFunctionRunsHigherLevelsAtOnceAndLowerOnesAfter) {
  EFI_EVENT high = Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "high");
  EFI_EVENT low = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "low");
  // TPL_CALLBACK + 1 lies between the other two levels. Signalling "low" just queues it, while
  // "high" interrupts this function and finishes before its SignalEvent returns.
  EFI_EVENT middle = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK + 1, "middle", [&](EFI_EVENT) {
    bs_->SignalEvent(low);
    bs_->SignalEvent(high);
    // A marker rather than a real notification, which is why its TPL and time are 0.
    log_.push_back({"middle-returns", 0, 0});
  });
  ASSERT_EQ(bs_->SignalEvent(middle), EFI_SUCCESS);
  EXPECT_EQ(Ran(), (Names{"middle", "high", "middle-returns", "low"}));
}

TEST_F(EventsTest, ANotifyFunctionMayCloseItsOwnEventOrOnePendingAfterIt) {
  // Declared ahead of "first" because that lambda captures it by reference; it is filled in before
  // anything is signalled.
  EFI_EVENT second = nullptr;
  EFI_EVENT first = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "first", [&](EFI_EVENT self) {
    EXPECT_EQ(bs_->CloseEvent(self), EFI_SUCCESS);
    EXPECT_EQ(bs_->CloseEvent(second), EFI_SUCCESS);
  });
  second = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "second");
  // Both events must be pending when "first" runs, otherwise there would be no queued notification
  // to drop.
  EFI_TPL old = bs_->RaiseTPL(TPL_NOTIFY);
  bs_->SignalEvent(first);
  bs_->SignalEvent(second);
  bs_->RestoreTPL(old);
  EXPECT_EQ(Ran(), Names{"first"}) << "a closed event's pending notification is dropped";
  EXPECT_EQ(bs_->SignalEvent(first), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs_->CloseEvent(first), EFI_INVALID_PARAMETER) << "closing twice";
  EXPECT_EQ(services_.OpenEventCount(), 0u);
}

TEST_F(EventsTest, SignallingOneMemberOfAGroupSignalsTheWholeGroup) {
  EFI_GUID group = TestGuid(40);
  EFI_EVENT member = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "member1", {}, &group);
  Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "member2", {}, &group);
  Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "outsider");
  // Signalling "member1" queues both members, and "member2" runs first because of its higher TPL.
  ASSERT_EQ(bs_->SignalEvent(member), EFI_SUCCESS);
  EXPECT_EQ(Ran(), (Names{"member2", "member1"}));
  log_.clear();
  services_.SignalEventGroup(group);
  EXPECT_EQ(Ran(), (Names{"member2", "member1"}));
}

struct CreateCase {
  std::string name;
  UINT32 type;
  EFI_TPL tpl;
  bool with_function;
  bool with_group;
};

// EventsTest already brings in the GoogleTest base class, so the parameter comes from
// WithParamInterface; TestWithParam would add that base a second time.
class CreateEventRejectsTest : public EventsTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateEventRejectsTest, RejectsInvalidCombinations) {
  const CreateCase& c = GetParam();
  EFI_GUID group = TestGuid(41);
  EFI_EVENT event = nullptr;
  // The null context does no harm, since a rejected event never calls Notify.
  EXPECT_EQ(bs_->CreateEventEx(c.type, c.tpl, c.with_function ? Notify : nullptr, nullptr,
                               c.with_group ? &group : nullptr, &event),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(services_.OpenEventCount(), 0u);
}

// Each case breaks one rule. A notify TPL must lie strictly between TPL_APPLICATION and
// TPL_HIGH_LEVEL, and the exit-boot-services type already implies its own group, so a group GUID
// conflicts with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateEventRejectsTest,
    ::testing::Values(CreateCase{"BothNotifyKinds", EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, true, false},
                      CreateCase{"NotifyWithoutFunction", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, false, false},
                      CreateCase{"NotifyAtApplicationLevel", EVT_NOTIFY_SIGNAL, TPL_APPLICATION, true, false},
                      CreateCase{"NotifyAtHighLevel", EVT_NOTIFY_WAIT, TPL_HIGH_LEVEL, true, false},
                      CreateCase{"UnknownTypeBits", EVT_NOTIFY_SIGNAL | 0x4, TPL_CALLBACK, true, false},
                      CreateCase{"ExitBootServicesTypeWithGroup", EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, true,
                                 true}),
    [](const auto& info) { return info.param.name; });

TEST_F(EventsTest, CheckEventAsksAWaitEventsNotifyFunctionAndClearsTheSignal) {
  EFI_EVENT signal = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "signal");
  // An EVT_NOTIFY_SIGNAL event cannot be polled, since its signal is consumed by running the
  // notify function.
  EXPECT_EQ(bs_->CheckEvent(signal), EFI_INVALID_PARAMETER);

  bool ready = false;
  // CheckEvent runs this function when the event is not signalled, and the function answers by
  // signalling the event or not. Two checks therefore give two log entries, one with each answer.
  EFI_EVENT wait = Create(EVT_NOTIFY_WAIT, TPL_CALLBACK, "wait", [&](EFI_EVENT self) {
    if (ready) bs_->SignalEvent(self);
  });
  EXPECT_EQ(bs_->CheckEvent(wait), EFI_NOT_READY);
  ready = true;
  EXPECT_EQ(bs_->CheckEvent(wait), EFI_SUCCESS);
  EXPECT_EQ(Ran(), (Names{"wait", "wait"}));

  EFI_EVENT plain = nullptr;
  ASSERT_EQ(bs_->CreateEvent(0, 0, nullptr, nullptr, &plain), EFI_SUCCESS);
  ASSERT_EQ(bs_->SignalEvent(plain), EFI_SUCCESS);
  EXPECT_EQ(bs_->CheckEvent(plain), EFI_SUCCESS);
  EXPECT_EQ(bs_->CheckEvent(plain), EFI_NOT_READY) << "CheckEvent consumes the signal";
}

// ---- Timers ----

constexpr UINT64 Ms(UINT64 ms) { return ms * 10'000; }  // in the timer's 100 ns units
// The clock counts nanoseconds and timers count 100 ns units: 10 ms is MsNs(10) = 10,000,000 but
// Ms(10) = 100,000.
constexpr std::uint64_t MsNs(std::uint64_t ms) { return ms * 1'000'000; }

TEST_F(EventsTest, TimersFireAsStallAdvancesTheClock) {
  EFI_EVENT once = Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "once");
  EFI_EVENT periodic = Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "periodic");
  ASSERT_EQ(bs_->SetTimer(once, TimerRelative, Ms(10)), EFI_SUCCESS);
  ASSERT_EQ(bs_->SetTimer(periodic, TimerPeriodic, Ms(4)), EFI_SUCCESS);

  // Stall takes microseconds, so the two calls cover 12 ms. The first passes the period at 4 ms;
  // the second passes 8 ms, the relative timer at 10 ms, and 12 ms.
  ASSERT_EQ(bs_->Stall(5000), EFI_SUCCESS);
  ASSERT_EQ(bs_->Stall(7000), EFI_SUCCESS);
  EXPECT_EQ(clock_.NowNanoseconds(), MsNs(12));
  ASSERT_EQ(log_.size(), 4u);
  EXPECT_EQ(Ran(), (Names{"periodic", "periodic", "once", "periodic"}));
  // The recorded times are the due times, not the ends of the stalls at 5 and 12 ms, so the clock
  // has to stop at each timer on the way.
  EXPECT_EQ(log_[0].time_ns, MsNs(4));
  EXPECT_EQ(log_[1].time_ns, MsNs(8));
  EXPECT_EQ(log_[2].time_ns, MsNs(10));
  EXPECT_EQ(log_[3].time_ns, MsNs(12));

  ASSERT_EQ(bs_->SetTimer(periodic, TimerCancel, 0), EFI_SUCCESS);
  bs_->Stall(100'000);
  EXPECT_EQ(log_.size(), 4u) << "cancelled, and the relative timer fired once";
}

TEST_F(EventsTest, TimersWaitWhileInterruptsAreOffAndForTheTplOfTheirNotification) {
  EFI_EVENT timer = Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "timer");
  ASSERT_EQ(bs_->SetTimer(timer, TimerRelative, Ms(1)), EFI_SUCCESS);
  // At TPL_HIGH_LEVEL interrupts are off, so the timer due at 1 ms cannot fire while the stall
  // moves the clock to 5 ms.
  EFI_TPL old = bs_->RaiseTPL(TPL_HIGH_LEVEL);
  bs_->Stall(5000);
  EXPECT_TRUE(log_.empty());
  bs_->RestoreTPL(TPL_CALLBACK);
  EXPECT_TRUE(log_.empty()) << "fired, but its notification waits below TPL_CALLBACK";
  bs_->RestoreTPL(old);
  ASSERT_EQ(Ran(), Names{"timer"});
  // The notification carries the time it ran, 5 ms, not the due time of 1 ms.
  EXPECT_EQ(log_[0].time_ns, MsNs(5));
}

TEST_F(EventsTest, TimerServicesRejectWhatIsNotATimer) {
  EFI_EVENT plain = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "plain");
  EXPECT_EQ(bs_->SetTimer(plain, TimerRelative, 1), EFI_INVALID_PARAMETER);
  EFI_EVENT timer = Create(EVT_TIMER, 0, "timer");
  // The valid delay types are 0 to 2, so 3 is the first value outside the enumeration.
  EXPECT_EQ(bs_->SetTimer(timer, static_cast<EFI_TIMER_DELAY>(3), 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs_->SetTimer(nullptr, TimerRelative, 1), EFI_INVALID_PARAMETER);
}

TEST_F(EventsTest, WaitForEventIdlesTheClockToTheNextTimer) {
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(bs_->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer), EFI_SUCCESS);
  EFI_EVENT never = nullptr;
  ASSERT_EQ(bs_->CreateEvent(0, 0, nullptr, nullptr, &never), EFI_SUCCESS);
  ASSERT_EQ(bs_->SetTimer(timer, TimerRelative, Ms(250)), EFI_SUCCESS);
  EFI_EVENT events[] = {never, timer};
  // 99 is no valid index, so the check below proves that WaitForEvent wrote the result.
  UINTN index = 99;
  // No Stall is needed: with nothing signalled, the wait itself moves the clock to the next due
  // timer.
  ASSERT_EQ(bs_->WaitForEvent(2, events, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(clock_.NowNanoseconds(), MsNs(250));

  // Nothing left that could signal: the wait ends instead of hanging the run.
  EXPECT_EQ(bs_->WaitForEvent(1, events, &index), EFI_NOT_READY);
  EXPECT_EQ(Calls("BootServices.WaitForEvent.Stuck"), 1u);

  EFI_TPL old = bs_->RaiseTPL(TPL_CALLBACK);
  // WaitForEvent is allowed at TPL_APPLICATION only.
  EXPECT_EQ(bs_->WaitForEvent(1, events, &index), EFI_UNSUPPORTED);
  bs_->RestoreTPL(old);
}

TEST_F(EventsTest, WaitForEventAsksTheIdleHookForInput) {
  EFI_EVENT key = nullptr;
  ASSERT_EQ(bs_->CreateEvent(0, 0, nullptr, nullptr, &key), EFI_SUCCESS);
  int asked = 0;
  // The hook leaves the event unsignalled twice and signals it on the third call. The wait must
  // ask again after each empty answer and stop once the event is signalled, so the count ends at
  // exactly 3.
  services_.SetIdleHook([&] {
    if (++asked == 3) bs_->SignalEvent(key);
    return true;
  });
  UINTN index = 99;
  ASSERT_EQ(bs_->WaitForEvent(1, &key, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(asked, 3);
}

TEST_F(EventsTest, ATplChangeInTheWrongDirectionIsCountedAndIgnored) {
  EFI_TPL old = bs_->RaiseTPL(TPL_NOTIFY);
  // A raise to a lower level returns the current TPL and changes nothing; the restore to a higher
  // level below is ignored too. Each adds one to its own counter.
  EXPECT_EQ(bs_->RaiseTPL(TPL_CALLBACK), TPL_NOTIFY);
  EXPECT_EQ(services_.CurrentTpl(), TPL_NOTIFY);
  bs_->RestoreTPL(TPL_HIGH_LEVEL);
  EXPECT_EQ(services_.CurrentTpl(), TPL_NOTIFY);
  EXPECT_EQ(Calls("BootServices.RaiseTPL.Invalid"), 1u);
  EXPECT_EQ(Calls("BootServices.RestoreTPL.Invalid"), 1u);
  bs_->RestoreTPL(old);
}

}  // namespace
}  // namespace sim::testing
