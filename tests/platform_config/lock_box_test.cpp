// Lock box messages through SMM communication: layout and sizes of each command, the
// communication region used when the platform names one, and the missing protocol.
#include <cstring>
#include <vector>

#include "sim/smm/smm_device.h"
#include "support/platform_config/lock_box.h"
#include "tests/boot_manager_core/firmware_fixture.h"

namespace {

using spine::testing::PlatformTest;

constexpr EFI_GUID kEntry = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

class LockBoxMessages : public PlatformTest {
 protected:
  // The settings text is spliced in directly after the "kind" member, so it must be empty or begin
  // with a comma.
  void UseSmm(const char* settings) { Use(std::string(R"({"devices": [{"kind": "smm")") + settings + "}]}"); }
  // Dereferences the lookup result, so UseSmm must have run first.
  sim::SmmDevice& Smm() { return *Platform().FirstDevice<sim::SmmDevice>(); }
};

TEST_F(LockBoxMessages, SaveSetAttributesAndRestore) {
  UseSmm(R"(, "region_pages": 1)");
  std::vector<UINT8> data = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(LockBoxSave(kEntry, data.data(), data.size()), EFI_SUCCESS);
  ASSERT_EQ(LockBoxSetAttributes(kEntry), EFI_SUCCESS);
  // The refused save still reaches the handler, which is why three messages are expected below.
  EXPECT_EQ(LockBoxSave(kEntry, data.data(), data.size()), EFI_ALREADY_STARTED) << "the SMM side's answer";

  const auto& messages = Smm().LockBoxHandler().Messages();
  // The assertion stops the test on a mismatch because the loop indexes expected[] by message
  // number. It also has to come before the boot script saves, which send more messages.
  ASSERT_EQ(messages.size(), 3u);
  struct Expected {
    UINT32 command;
    UINT64 size;
    UINT64 field56;
    UINT64 length;
  };
  // A save carries the caller's buffer address and length. Setting attributes puts the flags in
  // the same field at offset 56 and ends there, so it is 56 + 8 = 64 bytes, and the length adds 8
  // more to make 72.
  const Expected expected[] = {{kLockBoxSave, 72, reinterpret_cast<std::uintptr_t>(data.data()), 8},
                               {kLockBoxSetAttributes, 64, kLockBoxRestoreInPlace, 0},
                               {kLockBoxSave, 72, reinterpret_cast<std::uintptr_t>(data.data()), 8}};
  for (std::size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messages[i].command, expected[i].command);
    EXPECT_EQ(messages[i].communicate_size, expected[i].size);
    EXPECT_EQ(messages[i].entry, kEntry);
    EXPECT_EQ(messages[i].buffer_or_attributes, expected[i].field56);
    EXPECT_EQ(messages[i].length, expected[i].length);
  }

  // Restore puts the saved bytes back where they came from.
  std::fill(data.begin(), data.end(), 0);
  // (The driver's restore names the boot script entry; save that one too.)
  std::vector<UINT8> table(16, 0x5A);
  ASSERT_EQ(LockBoxSave(kBootScriptTableLockBoxGuid, table.data(), table.size()), EFI_SUCCESS);
  ASSERT_EQ(LockBoxSetAttributes(kBootScriptTableLockBoxGuid), EFI_SUCCESS);
  // Zeroing the table means the 0x5A bytes can only come back through the restore. It writes to
  // the address given at save time, so the vector must not reallocate in between.
  std::fill(table.begin(), table.end(), 0);
  EXPECT_EQ(LockBoxRestore(), EFI_SUCCESS);
  EXPECT_EQ(table, std::vector<UINT8>(16, 0x5A));
}

TEST_F(LockBoxMessages, MessageLayoutInTheCommunicationRegion) {
  UseSmm(R"(, "region_pages": 1)");
  UINT64 value = 0;
  ASSERT_EQ(LockBoxSave(kEntry, &value, sizeof value), EFI_SUCCESS);
  const UINT8* region = Smm().RegionBuffer();
  LockBoxMessage message;
  // Copying the bytes out avoids any alignment demand on the region pointer. The unary plus below
  // passes a temporary to the macros, which take references and could not bind to a packed member.
  std::memcpy(&message, region, sizeof message);
  EFI_GUID header = message.HeaderGuid;
  EXPECT_EQ(header, kLockBoxMessageGuid);
  // Counts only what follows the GUID and the length field: 72 - 16 - 8 = 48. Without the trailing
  // length field, the attributes message below gives 40.
  EXPECT_EQ(+message.MessageLength, 48u);
  EXPECT_EQ(+message.Command, 1u);
  EXPECT_EQ(+message.DataLength, 48u);
  EXPECT_EQ(+message.ReturnStatus, EFI_SUCCESS);
  EXPECT_EQ(+message.Length, 8u);

  ASSERT_EQ(LockBoxSetAttributes(kEntry), EFI_SUCCESS);
  // The next message reuses the start of the region, so the local copy has to be refreshed before
  // its fields are checked.
  std::memcpy(&message, region, sizeof message);
  EXPECT_EQ(+message.MessageLength, 40u);
  EXPECT_EQ(+message.Command, 4u);
  EXPECT_EQ(+message.BufferOrAttributes, 1u);
}

TEST_F(LockBoxMessages, WithoutARegionTheMessageIsBuiltLocally) {
  UseSmm("");
  UINT64 value = 0;
  EXPECT_EQ(LockBoxSave(kEntry, &value, sizeof value), EFI_SUCCESS);
  // The handler receiving the message shows that the save does not depend on a region being
  // configured.
  EXPECT_EQ(Smm().LockBoxHandler().Messages().size(), 1u);
}

TEST_F(LockBoxMessages, WithoutSmmCommunicationNothingIsSent) {
  UseSmm(R"(, "communication": false)");
  UINT64 value = 0;
  EXPECT_EQ(LockBoxSave(kEntry, &value, sizeof value), EFI_NOT_STARTED);
  EXPECT_EQ(LockBoxSetAttributes(kEntry), EFI_NOT_STARTED);
  EXPECT_EQ(LockBoxRestore(), EFI_NOT_STARTED);
  // The empty list confirms that all three calls gave up before anything reached the handler.
  EXPECT_TRUE(Smm().LockBoxHandler().Messages().empty());
}

}  // namespace
