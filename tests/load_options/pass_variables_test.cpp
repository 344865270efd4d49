// The table of a pass: inside it the driver's GetVariable and SetVariable answer as the
// store would, each variable is read from the store once, writes that change nothing are
// not made, and a forget (or the end of the pass) makes the next read go to the store.
#include <gtest/gtest.h>

#include <vector>

#include "boot_manager/core/platform_variables.h"
#include "boot_manager/load_options/pass_variables.h"
#include "support/services.h"
#include "tests/device_paths/firmware_fixture.h"
#include "tests/load_options/option_bytes.h"

namespace load_options_test {

using namespace device_paths_test;
namespace {

constexpr UINT32 kAttributes = 7;
constexpr EFI_GUID kPassTestVendorGuid = {0x5e1a0042, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb}};

class PassVariables : public FirmwareTest {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override {
    ResetVariablePass();
    FirmwareTest::TearDown();
  }
  std::uint64_t Reads() { return Platform().Stats().variable_reads; }
  std::uint64_t Writes() { return Platform().Stats().variable_writes; }
  std::uint64_t GetVariableCalls() { return Platform().Stats().calls["RuntimeServices.GetVariable"]; }
  // A whole read through the driver's pointer: the size query, then the data.
  Bytes DriverRead(const CHAR16* name, EFI_STATUS* status, UINT32* attributes = nullptr) {
    UINTN size = 0;
    *status = gSupportServices.RuntimeServices->GetVariable(name, &EFI_GLOBAL_VARIABLE, attributes, &size, nullptr);
    if (*status != EFI_BUFFER_TOO_SMALL) return {};
    Bytes data(size);
    *status = gSupportServices.RuntimeServices->GetVariable(name, &EFI_GLOBAL_VARIABLE, attributes, &size, data.data());
    return data;
  }
  EFI_STATUS DriverWrite(const CHAR16* name, const Bytes& data) {
    return gSupportServices.RuntimeServices->SetVariable(name, &EFI_GLOBAL_VARIABLE, kAttributes, data.size(),
                                                         data.empty() ? nullptr : data.data());
  }
};

TEST_F(PassVariables, AnswersAsTheStoreAndReadsEachVariableOnce) {
  SetGlobal(u"BootOrder", U16List({3, 1}));
  VariablePassScope pass;
  const std::uint64_t before = Reads();
  for (int round = 0; round < 3; ++round) {
    EFI_STATUS status = EFI_SUCCESS;
    UINT32 attributes = 0;
    EXPECT_EQ(DriverRead(u"BootOrder", &status, &attributes), U16List({3, 1}));
    EXPECT_EQ(status, EFI_SUCCESS);
    EXPECT_EQ(attributes, kAttributes);
    DriverRead(u"Missing", &status);
    EXPECT_EQ(status, EFI_NOT_FOUND);
  }
  UINTN size = 1;
  UINT8 small[1];
  EXPECT_EQ(gSupportServices.RuntimeServices->GetVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, nullptr, &size, small),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 4u);
  size = 8;
  EXPECT_EQ(gSupportServices.RuntimeServices->GetVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, nullptr, &size, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Reads() - before, 1u);
  UINTN peeked = 0;
  const UINT8* held = PeekPassVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, &peeked);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(Bytes(held, held + peeked), U16List({3, 1}));
}

// Every variable call is a round trip into the variable service on a board: a variable
// that fits the first buffer is read with one call, a larger one with two.
TEST_F(PassVariables, ReadsAVariableThatFitsTheFirstBufferInOneCall) {
  struct Case {
    std::size_t size;
    std::uint64_t calls;
  };
  for (const Case& c : {Case{2, 1}, Case{512, 1}, Case{513, 2}, Case{4000, 2}}) {
    SCOPED_TRACE(c.size);
    Bytes data(c.size);
    for (std::size_t i = 0; i < c.size; ++i) data[i] = static_cast<UINT8>(i * 7);
    SetGlobal(u"PlatformData", data);
    VariablePassScope pass;
    const std::uint64_t before = GetVariableCalls();
    EFI_STATUS status = EFI_SUCCESS;
    EXPECT_EQ(DriverRead(u"PlatformData", &status), data);
    EXPECT_EQ(status, EFI_SUCCESS);
    EXPECT_EQ(GetVariableCalls() - before, c.calls);
  }
}

TEST_F(PassVariables, WritesGoThroughAndWritesThatChangeNothingAreNotMade) {
  SetGlobal(u"Timeout", U16List({3, 1}));
  VariablePassScope pass;
  EFI_STATUS status = EFI_SUCCESS;
  DriverRead(u"Timeout", &status);
  const std::uint64_t writes = Writes();

  EXPECT_EQ(DriverWrite(u"Timeout", U16List({3, 1})), EFI_SUCCESS);  // what the store holds
  EXPECT_EQ(DriverWrite(u"Boot0009", {}), EFI_NOT_FOUND);            // deleting what is not there
  EXPECT_EQ(Writes(), writes);

  EXPECT_EQ(DriverWrite(u"Timeout", U16List({1})), EFI_SUCCESS);
  EXPECT_EQ(Writes(), writes + 1);
  EXPECT_EQ(Global(u"Timeout"), U16List({1}));
  std::uint64_t reads = Reads();
  EXPECT_EQ(DriverRead(u"Timeout", &status), U16List({1}));  // from the table
  EXPECT_EQ(Reads(), reads);
  EXPECT_EQ(DriverWrite(u"Timeout", {}), EFI_SUCCESS);
  EXPECT_FALSE(Global(u"Timeout"));
  DriverRead(u"Timeout", &status);
  EXPECT_EQ(status, EFI_NOT_FOUND);

  // A write the store refuses leaves nothing held: the next read asks the store.
  EXPECT_TRUE(EFI_ERROR(gSupportServices.RuntimeServices->SetVariable(u"Timeout", &EFI_GLOBAL_VARIABLE, 0x80000000u, 2,
                                                                      "x")));
  DriverRead(u"Timeout", &status);
  EXPECT_EQ(status, EFI_NOT_FOUND);
}

TEST_F(PassVariables, AStepWritesTheOrderListOnceWhenOthersMayLookOrThePassEnds) {
  SetGlobal(u"BootOrder", U16List({3}));
  const std::uint64_t writes = Writes();
  {
    VariablePassScope pass;
    EFI_STATUS status = EFI_SUCCESS;
    for (std::uint16_t added : {4, 5, 6}) {
      std::vector<UINT8> order = DriverRead(u"BootOrder", &status);
      order.push_back(static_cast<UINT8>(added));
      order.push_back(0);
      EXPECT_EQ(DriverWrite(u"BootOrder", order), EFI_SUCCESS);
    }
    EXPECT_EQ(DriverRead(u"BootOrder", &status), U16List({3, 4, 5, 6}));
    EXPECT_EQ(Global(u"BootOrder"), U16List({3}));  // not yet written
    FlushPassWrites();
    EXPECT_EQ(Global(u"BootOrder"), U16List({3, 4, 5, 6}));
    EXPECT_EQ(Writes(), writes + 1);
    EXPECT_EQ(DriverWrite(u"BootOrder", U16List({6})), EFI_SUCCESS);
    // A deletion of what the store does not hold is answered without a call, even
    // when the pass had not looked at the variable yet.
    EXPECT_EQ(DriverWrite(u"Boot0042", {}), EFI_NOT_FOUND);
  }
  EXPECT_EQ(Global(u"BootOrder"), U16List({6}));
  EXPECT_EQ(Writes(), writes + 2);
}

TEST_F(PassVariables, WhatOthersWroteIsSeenAfterAForgetAndNothingOutlivesThePass) {
  SetGlobal(u"Timeout", U16List({3, 1}));
  EFI_RUNTIME_SERVICES* platform = gSupportServices.RuntimeServices;
  {
    VariablePassScope pass;
    EXPECT_TRUE(VariablePassOpen());
    EFI_STATUS status = EFI_SUCCESS;
    DriverRead(u"Timeout", &status);
    SetGlobal(u"Timeout", U16List({2}));  // outside code, straight to the store
    EXPECT_EQ(DriverRead(u"Timeout", &status), U16List({3, 1}));
    ForgetPassVariable(u"Timeout", &EFI_GLOBAL_VARIABLE);
    EXPECT_EQ(DriverRead(u"Timeout", &status), U16List({2}));
    SetGlobal(u"Timeout", U16List({5}));
    ForgetPassVariables();
    EXPECT_EQ(DriverRead(u"Timeout", &status), U16List({5}));
    // Only the same bytes are not written: the store changed behind the pass, so a write
    // of what the pass last held is made.
    SetGlobal(u"Timeout", U16List({6}));
    ForgetPassVariables();
    EXPECT_EQ(DriverWrite(u"Timeout", U16List({5})), EFI_SUCCESS);
    EXPECT_EQ(Global(u"Timeout"), U16List({5}));
  }
  EXPECT_FALSE(VariablePassOpen());
  EXPECT_EQ(gSupportServices.RuntimeServices, platform);
  UINTN size = 0;
  EXPECT_EQ(PeekPassVariable(u"Timeout", &EFI_GLOBAL_VARIABLE, &size), nullptr);
}

// A new variable is written without asking the store first; the store itself leaves a
// rewrite of the bytes it holds unprogrammed.
TEST_F(PassVariables, ANewVariableIsWrittenWithoutAskingTheStoreFirst) {
  VariablePassScope pass;
  const std::uint64_t calls = GetVariableCalls();
  EXPECT_EQ(DriverWrite(u"Boot0007", U16List({1, 2})), EFI_SUCCESS);
  EFI_STATUS status = EFI_SUCCESS;
  EXPECT_EQ(DriverRead(u"Boot0007", &status), U16List({1, 2}));  // held as written
  EXPECT_EQ(GetVariableCalls(), calls);
  EXPECT_EQ(Global(u"Boot0007"), U16List({1, 2}));
}

// Outside code whose contract bounds what it may change keeps the rest held: the
// platform's end of the enumeration leaves the load options alone, a switch of the
// grouped order's markers changes only how the order lists read.
TEST_F(PassVariables, AForgetOfWhatOutsideCodeMayChangeKeepsTheRestHeld) {
  struct Case {
    const CHAR16* name;
    const EFI_GUID* guid;
    bool kept_by_end_of_enumeration;
    bool kept_by_marker_switch;
  };
  const Case cases[] = {
      {u"Boot0001", &EFI_GLOBAL_VARIABLE, true, true},
      {u"Driver00AF", &EFI_GLOBAL_VARIABLE, true, true},
      {u"BootOrder", &EFI_GLOBAL_VARIABLE, false, false},
      {u"PhysicalBootOrder", &kPlatformBootVariableGuid, false, false},
      {u"VirtualBootOrder", &kPlatformBootVariableGuid, false, false},
      {u"BootOrder", &kPassTestVendorGuid, false, true},
      {u"BootNext", &EFI_GLOBAL_VARIABLE, false, true},
      {u"Boot00af", &EFI_GLOBAL_VARIABLE, false, true},
      {u"Boot00012", &EFI_GLOBAL_VARIABLE, false, true},
      {u"Boot", &EFI_GLOBAL_VARIABLE, false, true},
      {u"Boot0001", &kPassTestVendorGuid, false, true},
  };
  struct Forget {
    const char* label;
    void (*call)();
    bool Case::*kept;
  };
  for (const Forget& forget :
       {Forget{"end of the enumeration", ForgetPassVariablesButLoadOptions, &Case::kept_by_end_of_enumeration},
        Forget{"marker switch", ForgetPassOrderLists, &Case::kept_by_marker_switch}}) {
    SCOPED_TRACE(forget.label);
    VariablePassScope pass;
    for (const Case& c : cases) {
      ASSERT_EQ(Rt()->SetVariable(const_cast<CHAR16*>(c.name), const_cast<EFI_GUID*>(c.guid), kAttributes, 2, "a"),
                EFI_SUCCESS);
      UINTN size = 0;
      ASSERT_NE(PeekPassVariable(c.name, c.guid, &size), nullptr);
      // Then outside code changes it behind the pass.
      ASSERT_EQ(Rt()->SetVariable(const_cast<CHAR16*>(c.name), const_cast<EFI_GUID*>(c.guid), kAttributes, 2, "b"),
                EFI_SUCCESS);
    }
    forget.call();
    for (const Case& c : cases) {
      UINTN size = 0;
      const UINT8* held = PeekPassVariable(c.name, c.guid, &size);
      ASSERT_NE(held, nullptr);
      EXPECT_EQ(held[0], c.*forget.kept ? 'a' : 'b')
          << std::u16string(c.name).size() << " characters, case " << (&c - cases);
    }
  }
}

TEST_F(PassVariables, WithoutPoolReadsAndWritesStillReachTheStore) {
  SetGlobal(u"BootOrder", U16List({3, 1}));
  VariablePassScope pass;
  Platform().Boot().InjectAllocationFault({.every_later = true});
  UINTN size = 0;
  EXPECT_EQ(gSupportServices.RuntimeServices->GetVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, nullptr, &size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(DriverWrite(u"BootOrder", U16List({7})), EFI_SUCCESS);
  EXPECT_EQ(Global(u"BootOrder"), U16List({7}));
  Platform().Boot().ClearAllocationFaults();
}

}  // namespace
}  // namespace load_options_test
