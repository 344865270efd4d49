// The scoped owners and typed lookups of uefi/: each releases exactly what the boot
// services handed out, once, and a failed lookup never yields an interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "uefi/handle_buffer.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/load_file.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/scoped_file.h"

namespace {

// A boot-services table whose lookups answer what the test sets, and which records the
// GUIDs asked for and the buffers freed.
struct FakeServices {
  EFI_BOOT_SERVICES table{};
  EFI_STATUS answer = EFI_SUCCESS;
  void* interface = nullptr;
  EFI_HANDLE* buffer = nullptr;
  UINTN count = 0;
  EFI_GUID asked{};
  std::vector<void*> freed;

  static FakeServices* active;

  FakeServices() {
    active = this;
    table.LocateProtocol = &LocateProtocolCall;
    table.HandleProtocol = &HandleProtocolCall;
    table.LocateHandleBuffer = &LocateHandleBufferCall;
    table.FreePool = &FreePoolCall;
  }
  static EFI_STATUS EFIAPI LocateProtocolCall(const EFI_GUID* Protocol, void*, void** Interface) {
    active->asked = *Protocol;
    *Interface = active->interface;
    return active->answer;
  }
  static EFI_STATUS EFIAPI HandleProtocolCall(EFI_HANDLE, const EFI_GUID* Protocol, void** Interface) {
    return LocateProtocolCall(Protocol, nullptr, Interface);
  }
  static EFI_STATUS EFIAPI LocateHandleBufferCall(EFI_LOCATE_SEARCH_TYPE, const EFI_GUID* Protocol, void*, UINTN* Count,
                                                  EFI_HANDLE** Buffer) {
    if (Protocol != nullptr) active->asked = *Protocol;
    *Count = active->count;
    *Buffer = active->buffer;
    return active->answer;
  }
  static EFI_STATUS EFIAPI FreePoolCall(void* Buffer) {
    active->freed.push_back(Buffer);
    return EFI_SUCCESS;
  }
  ~FakeServices() { active = nullptr; }
};
FakeServices* FakeServices::active = nullptr;

bool SameGuid(const EFI_GUID& A, const EFI_GUID& B) {
  return A.Data1 == B.Data1 && A.Data2 == B.Data2 && A.Data3 == B.Data3 &&
         std::equal(std::begin(A.Data4), std::end(A.Data4), std::begin(B.Data4));
}

TEST(ProtocolLookupTest, AsksForTheRecordsGuidAndKeepsNoInterfaceOnFailure) {
  FakeServices boot;
  int record = 0;
  struct Case {
    EFI_STATUS answer;
    void* written;
    bool succeeded;
    bool found;
  };
  for (const Case& c : {Case{EFI_SUCCESS, &record, true, true}, Case{EFI_SUCCESS, nullptr, true, false},
                        Case{EFI_NOT_FOUND, &record, false, false}}) {
    boot.answer = c.answer;
    boot.interface = c.written;
    const auto located = LocateProtocol<EFI_BLOCK_IO_PROTOCOL>(&boot.table);
    EXPECT_TRUE(SameGuid(boot.asked, EFI_BLOCK_IO_PROTOCOL_GUID));
    const auto onHandle = HandleProtocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(&boot.table, nullptr);
    EXPECT_TRUE(SameGuid(boot.asked, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID));
    for (bool succeeded : {located.Succeeded(), onHandle.Succeeded()}) EXPECT_EQ(succeeded, c.succeeded);
    for (bool found : {located.Found(), onHandle.Found()}) EXPECT_EQ(found, c.found);
    EXPECT_EQ(located.Interface, c.succeeded ? c.written : nullptr);
    EXPECT_EQ(static_cast<void*>(onHandle.Interface), c.succeeded ? c.written : nullptr);
  }
}

TEST(ProtocolLookupTest, AnExplicitGuidOverridesTheRecordsOwn) {
  FakeServices boot;
  const auto located = LocateProtocol<void>(&boot.table, EFI_LOAD_FILE_PROTOCOL_GUID);
  EXPECT_TRUE(located.Succeeded());
  EXPECT_TRUE(SameGuid(boot.asked, EFI_LOAD_FILE_PROTOCOL_GUID));
}

TEST(HandleBufferTest, FreesWhatTheServiceReturnedOnceAndShowsHandlesOnlyOnSuccess) {
  EFI_HANDLE storage[3] = {reinterpret_cast<EFI_HANDLE>(1), reinterpret_cast<EFI_HANDLE>(2),
                           reinterpret_cast<EFI_HANDLE>(3)};
  struct Case {
    EFI_STATUS answer;
    EFI_HANDLE* buffer;
    UINTN expectedCount;
    size_t expectedFrees;
  };
  for (const Case& c : {Case{EFI_SUCCESS, storage, 3, 1}, Case{EFI_NOT_FOUND, nullptr, 0, 0},
                        Case{EFI_OUT_OF_RESOURCES, storage, 0, 1}, Case{EFI_SUCCESS, nullptr, 0, 0}}) {
    FakeServices boot;
    boot.answer = c.answer;
    boot.buffer = c.buffer;
    boot.count = 3;
    {
      const HandleBuffer handles = HandleBuffer::Carrying<EFI_BLOCK_IO_PROTOCOL>(&boot.table);
      EXPECT_TRUE(SameGuid(boot.asked, EFI_BLOCK_IO_PROTOCOL_GUID));
      EXPECT_EQ(handles.Status(), c.answer);
      EXPECT_EQ(handles.Count(), c.expectedCount);
      EXPECT_EQ(handles.Handles().size(), c.expectedCount);
      UINTN seen = 0;
      for (EFI_HANDLE handle : handles) EXPECT_EQ(handle, storage[seen++]);
      EXPECT_EQ(seen, c.expectedCount);
      EXPECT_TRUE(boot.freed.empty());
    }
    ASSERT_EQ(boot.freed.size(), c.expectedFrees);
    if (c.expectedFrees != 0) {
      EXPECT_EQ(boot.freed[0], storage);
    }
  }
}

TEST(HandleBufferTest, AMoveHandsTheBufferOverAndAnAssignmentFreesTheOldOne) {
  EFI_HANDLE first[1] = {reinterpret_cast<EFI_HANDLE>(1)};
  EFI_HANDLE second[1] = {reinterpret_cast<EFI_HANDLE>(2)};
  FakeServices boot;
  boot.count = 1;
  boot.buffer = first;
  HandleBuffer kept = HandleBuffer::Locate(&boot.table, AllHandles, nullptr);
  {
    HandleBuffer moved(std::move(kept));
    EXPECT_TRUE(kept.Empty());
    EXPECT_EQ(moved.Count(), 1u);
    boot.buffer = second;
    moved = HandleBuffer::Locate(&boot.table, AllHandles, nullptr);
    ASSERT_EQ(boot.freed.size(), 1u);
    EXPECT_EQ(boot.freed[0], first);
    EXPECT_EQ(moved[0], second[0]);
  }
  ASSERT_EQ(boot.freed.size(), 2u);
  EXPECT_EQ(boot.freed[1], second);
}

struct FakeFile {
  EFI_FILE_PROTOCOL protocol{};
  int closes = 0;
  static FakeFile* active;
  FakeFile() {
    active = this;
    protocol.Close = &CloseCall;
  }
  static EFI_STATUS EFIAPI CloseCall(EFI_FILE_PROTOCOL*) {
    ++active->closes;
    return EFI_SUCCESS;
  }
};
FakeFile* FakeFile::active = nullptr;

TEST(ScopedFileTest, ClosesOnceUnlessReleased) {
  FakeFile file;
  { ScopedFile owner(&file.protocol); }
  EXPECT_EQ(file.closes, 1);
  {
    ScopedFile owner(&file.protocol);
    ScopedFile moved(std::move(owner));
    EXPECT_FALSE(owner);
  }
  EXPECT_EQ(file.closes, 2);
  {
    ScopedFile owner(&file.protocol);
    EXPECT_EQ(owner.Release(), &file.protocol);
  }
  EXPECT_EQ(file.closes, 2);
  {
    ScopedFile owner(&file.protocol);
    owner.Reset(&file.protocol);  // the old handle is closed before the new one is held
    EXPECT_EQ(file.closes, 3);
  }
  EXPECT_EQ(file.closes, 4);
}

}  // namespace
