// The platform variable access layer: the "Setup" copy, and TargetHddDevPath written
// directly or as an SMM variable message, before and after exit-boot-services.
#include <vector>

#include "boot_manager/core/platform_variables.h"
#include "boot_manager/core/variable_store_setup.h"
#include "sim/runtime/variable_store.h"
#include "sim/smm/smm_device.h"
#include "support/memory/pool.h"
#include "tests/boot_manager_core/firmware_fixture.h"
#include "uefi/protocols/smm_variable.h"

namespace {

using spine::testing::PlatformTest;

// The 16 bytes matter to the message tests below, which count them into the buffer size.
const std::vector<UINT8> kPath16 = {0x04, 0x01, 0x0C, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x7F, 0xFF, 0x04, 0x00};

// Builds a "Setup" variable of the given size in which byte i is i % 251 + 1. The values run from
// 1 to 251 and are never 0, so real data cannot be mistaken for zero fill. Since the pattern
// repeats every 251 bytes, not 256, data shifted by a full 256 would show too.
std::string SetupOf(std::size_t size) {
  return R"({"name": "Setup", "guid": "a04a27f4-df00-4d42-b552-39511302113d", "attributes": 3,
             "data": {"concat": [{"u8": )" +
         [&] {
           std::string list = "[";
           for (std::size_t i = 0; i < size; ++i) list += (i ? "," : "") + std::to_string(i % 251 + 1);
           return list + "]";
         }() +
         "}]}}";
}

class PlatformVariables : public PlatformTest {
 protected:
  void UseMachine(const std::string& variables, const std::string& devices) {
    Use(R"({"variables": [)" + variables + R"(], "devices": [)" + devices + "]}");
    (void)SetUpVariableStoreAccess();  // the state it leaves is what is checked
  }
  const sim::Variable* Target() { return Platform().Variables().Find(u"TargetHddDevPath", kPlatformBootVariableGuid); }
  sim::SmmDevice* Smm() { return Platform().FirstDevice<sim::SmmDevice>(); }
};

TEST_F(PlatformVariables, SetupCopyTakesAtMost230BytesAndNeverReadsPastAShortVariable) {
  for (std::size_t size : {100u, 229u, 230u, 300u}) {
    SCOPED_TRACE(size);
    UseMachine(SetupOf(size), "");
    std::vector<UINT8> copy(kSetupCopySize + 8, 0xEE);
    ASSERT_EQ(ReadSetupCopy(copy.data()), EFI_SUCCESS);
    for (std::size_t i = 0; i < kSetupCopySize; ++i) ASSERT_EQ(copy[i], i < size ? i % 251 + 1 : 0) << "byte " << i;
    EXPECT_EQ(copy[kSetupCopySize], 0xEE) << "nothing beyond the 230 bytes is written";

    UINTN whole_size = 0;
    UINT8* whole = nullptr;
    ASSERT_EQ(ReadSetupVariable(&whole_size, &whole), EFI_SUCCESS);
    EXPECT_EQ(whole_size, size);
    PoolFree(whole);
  }
}

TEST_F(PlatformVariables, SetupReadFailuresAreReturned) {
  UseMachine("", "");
  UINT8 copy[kSetupCopySize];
  EXPECT_EQ(ReadSetupCopy(copy), EFI_NOT_FOUND);
  EXPECT_EQ(ReadSetupCopy(nullptr), EFI_INVALID_PARAMETER);
  UINTN size = 0;
  EXPECT_EQ(ReadSetupVariable(&size, nullptr), EFI_INVALID_PARAMETER);

  UseMachine(SetupOf(64), "");
  // The variable exists this time, so the failed pool allocation is the only possible cause.
  // ReadSetupCopy therefore needs pool memory even though the caller supplies the destination.
  Platform().Boot().InjectAllocationFault({sim::Allocation::Kind::Pool, 1, false});
  EXPECT_EQ(ReadSetupCopy(copy), EFI_OUT_OF_RESOURCES);
}

// The machine has both a "Setup" variable and a working SMM variable service, so the refusals can
// only come from the exit flag. The read and the write return different errors, and no message may
// reach the SMM side.
TEST_F(PlatformVariables, AfterExitBootServicesNothingIsReadOrWritten) {
  UseMachine(SetupOf(240), R"({"kind": "smm", "variable_service": true, "communication_buffer": 4096})");
  ASSERT_EQ(Platform().ExitBootServices(), EFI_SUCCESS);
  ASSERT_TRUE(gDriverCore.Variables.AfterExitBootServices);
  UINT8 copy[kSetupCopySize];
  EXPECT_EQ(ReadSetupCopy(copy), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(SetTargetHddDevPath(kPath16.size(), kPath16.data()), EFI_UNSUPPORTED);
  EXPECT_EQ(Smm()->VariableHandler()->Messages().size(), 0u);
}

// A communication buffer is present but the variable service is not, and the service is what
// selects the path. The zero Communicate count proves that the variable was written directly.
TEST_F(PlatformVariables, WithoutTheSmmVariableServiceTheWriteIsAPlainSetVariable) {
  UseMachine("", R"({"kind": "smm", "communication_buffer": 4096})");
  ASSERT_EQ(SetTargetHddDevPath(kPath16.size(), kPath16.data()), EFI_SUCCESS);
  ASSERT_NE(Target(), nullptr);
  EXPECT_EQ(Target()->attributes, kTargetHddDevPathAttributes);
  EXPECT_EQ(Target()->data, kPath16);
  EXPECT_EQ(Platform().Stats().calls["SmmCommunication.Communicate"], 0u);
}

TEST_F(PlatformVariables, MessageWriteNeedsRoomForHeaderNameAndData) {
  struct Case {
    UINTN buffer;
    EFI_STATUS status;
  };
  // 78 bytes of header, 34 of name, 16 of data.
  for (const Case& c : {Case{127, EFI_OUT_OF_RESOURCES}, Case{128, EFI_SUCCESS}}) {
    SCOPED_TRACE(c.buffer);
    UseMachine("", R"({"kind": "smm", "variable_service": true, "communication_buffer": )" + std::to_string(c.buffer) +
                       "}");
    EXPECT_EQ(SetTargetHddDevPath(kPath16.size(), kPath16.data()), c.status);
    EXPECT_EQ(Smm()->VariableHandler()->Messages().size(), c.status == EFI_SUCCESS ? 1u : 0u);
    EXPECT_EQ(Target() != nullptr, c.status == EFI_SUCCESS);
  }
}

// Checks the message as it lies in the shared buffer after the call: the fixed header, the name at
// byte 78 and the data right behind it at 78 + 34 = 112.
TEST_F(PlatformVariables, MessageWriteCarriesTheVariableAtNotifyLevel) {
  UseMachine("", R"({"kind": "smm", "variable_service": true, "communication_buffer": 512})");
  ASSERT_EQ(SetTargetHddDevPath(kPath16.size(), kPath16.data()), EFI_SUCCESS);

  const UINT8* buffer = Smm()->SharedBuffer();
  SmmVariableWriteHeader header;
  std::memcpy(&header, buffer, sizeof header);
  // Packed fields are copied out before they are compared.
  EFI_GUID header_guid = header.HeaderGuid;
  EFI_GUID vendor = header.VendorGuid;
  EXPECT_EQ(header_guid, kSmmVariableProtocolGuid);
  EXPECT_EQ(+header.MessageLength, 0x1114Eu);
  EXPECT_EQ(+header.ReturnStatus, EFI_SUCCESS) << "the SMM side's answer";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer + 32), 4), "SSVS");
  EXPECT_EQ(+header.Function, 0x21u);
  EXPECT_EQ(vendor, kPlatformBootVariableGuid);
  EXPECT_EQ(+header.Attributes, 3u);
  EXPECT_EQ(+header.NameSize, 34u);
  EXPECT_EQ(+header.DataSize, 16u);
  EXPECT_EQ(std::memcmp(buffer + 78, u"TargetHddDevPath", 34), 0);
  EXPECT_EQ(std::memcmp(buffer + 78 + 34, kPath16.data(), 16), 0);

  // The simulated device notes the task priority at each Communicate call. Exactly one call is
  // expected, made at TPL_NOTIFY, with the earlier level back in force afterwards.
  ASSERT_EQ(Smm()->CommunicateTpls().size(), 1u);
  EXPECT_EQ(Smm()->CommunicateTpls()[0], TPL_NOTIFY);
  EXPECT_EQ(Platform().Boot().CurrentTpl(), TPL_APPLICATION) << "the TPL is restored";
  ASSERT_NE(Target(), nullptr);
  EXPECT_EQ(Target()->attributes, 3u);
  EXPECT_EQ(Target()->data, kPath16);
}

TEST_F(PlatformVariables, MessageWriteRefusals) {
  struct Case {
    const char* name;
    const char* device;
    UINTN size;
    bool null_data;
    EFI_STATUS status;
  };
  const Case cases[] = {
      {"data size without data", R"({"kind": "smm", "variable_service": true, "communication_buffer": 512})", 4, true,
       EFI_INVALID_PARAMETER},
      {"no communication buffer service", R"({"kind": "smm", "variable_service": true})", 16, false,
       EFI_OUT_OF_RESOURCES},
      {"no SMM communication", R"({"kind": "smm", "variable_service": true, "communication": false,
         "communication_buffer": 512})",
       16, false, EFI_NOT_STARTED},
      {"data size that wraps around", R"({"kind": "smm", "variable_service": true, "communication_buffer": 512})",
       ~UINTN{0} - 8, false, EFI_OUT_OF_RESOURCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseMachine("", c.device);
    EXPECT_EQ(SetTargetHddDevPath(c.size, c.null_data ? nullptr : kPath16.data()), c.status);
    EXPECT_EQ(Target(), nullptr);
    EXPECT_TRUE(Smm()->VariableHandler()->Messages().empty());
  }
}

}  // namespace
