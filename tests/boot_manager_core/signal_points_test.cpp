// The shared signal point registry: order of dispatch by priority, stopping, nesting,
// deferred removal, and the records other drivers read.
#include <vector>

#include "boot_manager/core/signal_points.h"
#include "tests/boot_manager_core/firmware_fixture.h"

namespace {

using spine::testing::PlatformTest;

constexpr EFI_GUID kPoint = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

// What the handlers of a test did, in order; the handlers look their behaviour up here.
struct Recorder {
  // Handlers append here from nested raises too, so one vector shows how the calls of an outer and
  // an inner raise interleave.
  std::vector<UINT32> ran;  // priorities, in call order
  std::vector<SignalPointHandler*> handlers;
  SignalPointHandler* stop_at = nullptr;  // sets the stop bit
  SignalPointHandler* unregister_and_nest = nullptr;
  bool nested = false;
  std::vector<UINT8> removed_seen_in_nested;
};
// A handler receives only the event and its own record, so it reaches the test's recorder through
// this pointer. SetUp must set it before anything is raised.
Recorder* gRecorder = nullptr;

EFI_STATUS EFIAPI RecordingHandler(EFI_EVENT Event, SignalPointHandler* Handler) {
  EXPECT_EQ(Event, nullptr);
  gRecorder->ran.push_back(Handler->Priority);
  // The handler finds the header again by the GUID in its own record; while a dispatch runs, the
  // header's Context leads to the context the raiser passed in.
  SignalPointHeader* header = FindSignalPoint(&Handler->Guid);
  if (Handler == gRecorder->stop_at) header->Context->Status |= kSignalPointStopDispatch;
  // The nested flag keeps the removal and the inner raise to one time per test.
  if (Handler == gRecorder->unregister_and_nest && !gRecorder->nested) {
    gRecorder->nested = true;
    UnregisterSignalHandler(Handler);
    // Reading the record after unregistering it is valid here only because a dispatch is running:
    // the record is marked and stays allocated until the outermost raise ends.
    gRecorder->removed_seen_in_nested.push_back(Handler->Removed);
    SignalPointContext inner{8, 0};
    TriggerSignalPoint(&Handler->Guid, &inner);
  }
  return EFI_SUCCESS;
}

class SignalPoints : public PlatformTest {
 protected:
  void SetUp() override {
    Use("{}");
    ListInitialize(&list_);
    // The registry head lives in the fixture, so each test starts with no signal points.
    gDriverCore.SignalPointList = &list_;
    gRecorder = &recorder_;
  }
  void TearDown() override {
    gRecorder = nullptr;
    PlatformTest::TearDown();
  }
  // The record is kept whatever status comes back, since a registration that returns the
  // already-raised warning still links its handler.
  SignalPointHandler* Register(UINT32 priority, EFI_STATUS expected = EFI_SUCCESS) {
    SignalPointHandler* handler = nullptr;
    EXPECT_EQ(RegisterSignalHandler(&kPoint, priority, RecordingHandler, &handler), expected);
    recorder_.handlers.push_back(handler);
    return handler;
  }
  // The context lives on this stack frame, so the header must not point to it once the raise has
  // returned.
  EFI_STATUS Raise(UINT32* status_after = nullptr) {
    SignalPointContext context{8, 0};
    EFI_STATUS status = TriggerSignalPoint(&kPoint, &context);
    if (status_after) *status_after = context.Status;
    return status;
  }
  // Counts across all the priority lists. The signal point must already exist, because the header
  // is used without a null check; each list is circular and ends back at its own head.
  UINTN LinkedHandlers() {
    UINTN count = 0;
    SignalPointHeader* header = FindSignalPoint(&kPoint);
    for (ListEntry& list : header->Handlers)
      for (ListEntry* link = list.ForwardLink; link != &list; link = link->ForwardLink) ++count;
    return count;
  }

  ListEntry list_;
  Recorder recorder_;
};

TEST_F(SignalPoints, RaiseBeforeAnyRegistrationCountsAndLaterRegistrationWarns) {
  EXPECT_EQ(Raise(), EFI_SUCCESS);
  SignalPointHeader* header = FindSignalPoint(&kPoint);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->Signature, kSignalPointHeaderSignature);
  EXPECT_EQ(header->RaiseCount, 1u);
  EXPECT_EQ(header->DispatchDepth, 0u);
  // The status is a warning, not a refusal: the next raise runs this handler.
  Register(8, kSignalPointAlreadyRaised);
  EXPECT_TRUE(recorder_.ran.empty()) << "a late handler is not run for the earlier raise";
  Raise();
  EXPECT_EQ(recorder_.ran, (std::vector<UINT32>{8}));
}

// Priorities 16, 9, 8, 7 and 6 map to lists 0 to 4, which are walked in that order. Priority 3 has
// no list of its own and shares list 0, so {16, 3, 16, 9} runs unchanged instead of putting 3
// last.
TEST_F(SignalPoints, HandlersRunByPriorityTableThenRegistrationOrder) {
  struct Case {
    const char* name;
    std::vector<UINT32> registered;
    std::vector<UINT32> expected;
  };
  const Case cases[] = {
      {"table priorities", {6, 16, 8}, {16, 8, 6}},
      {"same priority keeps registration order", {9, 7, 9, 7}, {9, 9, 7, 7}},
      {"priority outside the table joins list 0 after earlier ones", {16, 3, 16, 9}, {16, 3, 16, 9}},
      {"all five lists", {6, 7, 8, 9, 16}, {16, 9, 8, 7, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptying the list forgets the previous case's signal point. Otherwise it would count as
    // already raised, and Register would get the warning instead of EFI_SUCCESS.
    ListInitialize(&list_);
    // Assigned in place, so gRecorder still points to it.
    recorder_ = {};
    for (UINT32 priority : c.registered) Register(priority);
    Raise();
    EXPECT_EQ(recorder_.ran, c.expected);
  }
}

TEST_F(SignalPoints, StopBitEndsDispatchAndIsClearedForTheRaiser) {
  Register(16);
  SignalPointHandler* stopper = Register(8);
  Register(6);
  recorder_.stop_at = stopper;
  UINT32 status = 0xFFFF;
  EXPECT_EQ(Raise(&status), EFI_SUCCESS);
  EXPECT_EQ(recorder_.ran, (std::vector<UINT32>{16, 8}));
  EXPECT_EQ(status & kSignalPointStopDispatch, 0u);
  // A stopped dispatch still counts as a raise.
  EXPECT_EQ(FindSignalPoint(&kPoint)->RaiseCount, 1u);
}

TEST_F(SignalPoints, SelfRemovalDuringDispatchIsDeferredUntilTheOutermostRaiseEnds) {
  Register(16);
  SignalPointHandler* leaving = Register(8);
  Register(6);
  recorder_.unregister_and_nest = leaving;
  Raise();
  // Outer: 16, 8 (unregisters itself, raises again: 16, 6, skipping itself), then 6.
  EXPECT_EQ(recorder_.ran, (std::vector<UINT32>{16, 8, 16, 6, 6}));
  // The mark is set by the unregister call itself, before the inner raise starts, which is how
  // that raise knows to skip the record.
  EXPECT_EQ(recorder_.removed_seen_in_nested, (std::vector<UINT8>{1}));
  SignalPointHeader* header = FindSignalPoint(&kPoint);
  EXPECT_EQ(header->DispatchDepth, 0u);
  // The inner raise counts as well as the outer one.
  EXPECT_EQ(header->RaiseCount, 2u);
  EXPECT_EQ(header->Context, nullptr);
  EXPECT_EQ(LinkedHandlers(), 2u) << "the removed handler is unlinked and freed after the outer raise";
}

TEST_F(SignalPoints, UnregisterOutsideDispatchFreesAtOnceAndIgnoresStrangers) {
  SignalPointHandler* kept = Register(9);
  SignalPointHandler* gone = Register(9);
  UnregisterSignalHandler(gone);
  EXPECT_EQ(LinkedHandlers(), 1u);

  // This record matches a real one in signature, GUID and priority, so only a search of the list
  // can tell it apart. It lives on the stack and must not be freed.
  SignalPointHandler stranger{};
  stranger.Signature = kSignalPointHandlerSignature;
  stranger.Guid = kPoint;
  stranger.Priority = 9;
  UnregisterSignalHandler(&stranger);  // carries the signature but is not in the list
  UnregisterSignalHandler(nullptr);
  // The zeroed signature is enough for this one to be ignored.
  SignalPointHandler unsigned_record{};
  UnregisterSignalHandler(&unsigned_record);
  EXPECT_EQ(LinkedHandlers(), 1u);
  Raise();
  EXPECT_EQ(recorder_.ran, (std::vector<UINT32>{9}));
  EXPECT_EQ(recorder_.handlers.front(), kept);
}

TEST_F(SignalPoints, RefusalsAndExhaustedPoolLinkNothing) {
  SignalPointHandler* handler = nullptr;
  SignalPointContext context{8, 0};
  EXPECT_EQ(RegisterSignalHandler(&kPoint, 8, RecordingHandler, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(TriggerSignalPoint(nullptr, &context), EFI_INVALID_PARAMETER);
  EXPECT_EQ(TriggerSignalPoint(&kPoint, nullptr), EFI_INVALID_PARAMETER);

  // One injection makes both calls below fail, as neither can allocate the header for the new
  // point.
  Platform().Boot().InjectAllocationFault({sim::Allocation::Kind::Pool, 1, true});
  EXPECT_EQ(RegisterSignalHandler(&kPoint, 8, RecordingHandler, &handler), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(TriggerSignalPoint(&kPoint, &context), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(ListIsEmpty(&list_));
  Platform().Boot().ClearAllocationFaults();

  // Header made, handler allocation fails: the header stays, no handler is linked.
  ASSERT_EQ(Raise(), EFI_SUCCESS);
  // The raise above made the header, so the first pool allocation left to fail is the handler
  // record.
  Platform().Boot().InjectAllocationFault({sim::Allocation::Kind::Pool, 1, false});
  // The point has already been raised, yet the failed allocation is reported rather than the
  // warning.
  EXPECT_EQ(RegisterSignalHandler(&kPoint, 8, RecordingHandler, &handler), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(LinkedHandlers(), 0u);

  // Without a registry list (it could not be made at start) nothing is found or made.
  gDriverCore.SignalPointList = nullptr;
  EXPECT_EQ(FindSignalPoint(&kPoint), nullptr);
  EXPECT_EQ(RegisterSignalHandler(&kPoint, 8, RecordingHandler, &handler), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(TriggerSignalPoint(&kPoint, &context), EFI_OUT_OF_RESOURCES);
}

TEST_F(SignalPoints, HandlerRecordCarriesWhatOtherDriversRead) {
  SignalPointHandler* handler = Register(7);
  EXPECT_EQ(handler->Signature, kSignalPointHandlerSignature);
  EXPECT_EQ(handler->Guid, kPoint);
  EXPECT_EQ(handler->Priority, 7u);
  EXPECT_EQ(handler->Function, RecordingHandler);
  EXPECT_EQ(handler->Removed, 0);
  // Reads raw bytes, not fields, so a moved or resized field fails the test even if the code still
  // compiles.
  const auto* bytes = reinterpret_cast<const UINT8*>(handler);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), "QVCP");
  const auto* header = reinterpret_cast<const UINT8*>(FindSignalPoint(&kPoint));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header), 4), "QVCH");
  // List 3 holds priority 7: its head sits at 24 + 3 * 16.
  auto* list3 = reinterpret_cast<const ListEntry*>(header + 24 + 3 * 16);
  // Priority 7 is fourth in the table 16, 9, 8, 7, 6, hence index 3 and offset 24 + 48 = 72. A
  // list head is two 8-byte pointers, and the links join the Link members, not the starts of the
  // records.
  EXPECT_EQ(list3->ForwardLink, &handler->Link);
}

}  // namespace
