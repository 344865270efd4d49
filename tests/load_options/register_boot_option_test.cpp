// RegisterBootOption: renaming the option that already names a device path, or creating
// a new one at the place the platform's order policy gives.
#include <gtest/gtest.h>

#include "boot_manager/load_options/register_boot_option.h"
#include "tests/device_paths/firmware_fixture.h"
#include "tests/load_options/option_bytes.h"

namespace load_options_test {

using namespace device_paths_test;
namespace {

const Bytes kSignature = GptSignature(0xA1);
const Bytes kDiskPrefix = Join({PciRoot(0), Pci(0x17, 0), Sata(0, 0xFFFF, 0)});
// kFullLoader and kShortLoader name the same file on the same partition. The short form drops the
// disk prefix and spells the file in lower case, so they are equal only to a comparison that
// understands both differences.
const Bytes kFullLoader = Path({kDiskPrefix, HardDrive(1, 2048, 4096, kSignature), File(u"\\EFI\\BOOT\\BOOTX64.EFI")});
const Bytes kShortLoader = Path({HardDrive(1, 2048, 4096, kSignature), File(u"\\efi\\boot\\bootx64.efi")});
const Bytes kUsbStick = Path({PciRoot(0), Pci(0x14, 0), Usb(2, 0)});
const Bytes kOther = Path({PciRoot(0), Pci(0x1F, 6)});

const nlohmann::json kCollation = {{"kind", "unicode-collation"}};

class RegisterOption : public FirmwareTest {
 protected:
  // The path is taken by value because AsPath is given a local, modifiable copy. Unless a test
  // passes other data, new options carry kRc.
  EFI_STATUS Register(Bytes path, const std::u16string& description, const Bytes& data = kRc) {
    return RegisterBootOption(AsPath(path), description.c_str(), data.data(), static_cast<UINT32>(data.size()));
  }
  // A running total that also has to be read before the call under test: the tests compare two
  // readings to show that nothing was written, even with identical bytes.
  std::uint64_t Writes() { return Platform().Stats().variable_writes; }
};

TEST_F(RegisterOption, FirstOptionOnAnEmptySystem) {
  Start();
  ASSERT_EQ(Register(kUsbStick, u"USB Stick"), EFI_SUCCESS);
  EXPECT_EQ(Global(u"Boot0000"), OptionBytes(1, u"USB Stick", kUsbStick, kRc));
  // 7 is non-volatile (1), boot service access (2) and runtime access (4) together.
  EXPECT_EQ(GlobalAttributes(u"Boot0000"), 7u);
  EXPECT_EQ(Global(u"BootOrder"), U16List({0}));
}

TEST_F(RegisterOption, NumberSkipsBootNextAndListedOptions) {
  Start();
  // No Boot0000 exists, yet the number is taken because BootNext refers to it. Reusing it would
  // make the pending one-time boot start the new option.
  SetGlobal(u"BootNext", U16List({0}));
  ASSERT_EQ(Register(kUsbStick, u"USB Stick"), EFI_SUCCESS);
  EXPECT_TRUE(Global(u"Boot0001"));
  EXPECT_EQ(Global(u"BootOrder"), U16List({1}));
}

TEST_F(RegisterOption, NewOptionGoesFirstWithoutAPolicy) {
  Start();
  SetGlobal(u"Boot0000", OptionBytes(1, u"Other", kOther));
  SetGlobal(u"Boot0001", OptionBytes(1, u"Disk", kFullLoader));
  SetGlobal(u"BootOrder", U16List({1, 0}));
  ASSERT_EQ(Register(kUsbStick, u"USB Stick"), EFI_SUCCESS);
  // 0 and 1 are in use, so the new option gets number 2. It goes ahead of the existing entries,
  // whose order is kept.
  EXPECT_EQ(Global(u"BootOrder"), U16List({2, 1, 0}));
}

TEST_F(RegisterOption, PriorityProtocolChoosesThePlaceAndAnOverlargeAnswerAppends) {
  struct Case {
    int position;
    // The order holds two entries, 1 and 0. Position 1 puts the new option 2 between them;
    // position 7 is beyond the end, so it is added last.
    Bytes order;
  } cases[] = {{1, U16List({1, 2, 0})}, {7, U16List({1, 0, 2})}};
  for (const Case& c : cases) {
    Start({{{"kind", "boot-device-priority"}, {"position", c.position}}});
    SetGlobal(u"Boot0000", OptionBytes(1, u"Other", kOther));
    SetGlobal(u"Boot0001", OptionBytes(1, u"Disk", kFullLoader));
    SetGlobal(u"BootOrder", U16List({1, 0}));
    ASSERT_EQ(Register(kUsbStick, u"USB Stick"), EFI_SUCCESS);
    EXPECT_EQ(Global(u"BootOrder"), c.order) << c.position;
    // Ends this round's platform so that the next Start begins with fresh variables. The test
    // framework calls TearDown once more after the last round, so it has to tolerate a repeated
    // call.
    TearDown();
  }
}

TEST_F(RegisterOption, SamePathNewDescriptionRenamesInPlace) {
  Start();
  // These bytes differ from the kRc that Register passes, so the check below can tell kept data
  // from replaced data.
  Bytes old_data = {'R', 'C', 9, 9};
  SetGlobal(u"Boot0000", OptionBytes(1, u"Other", kOther));
  // An inactive option keeps its attributes, list and optional data.
  SetGlobal(u"Boot0003", OptionBytes(0, u"Old name", kUsbStick, old_data));
  SetGlobal(u"BootOrder", U16List({0, 3}));
  ASSERT_EQ(Register(kUsbStick, u"SanDisk Ultra"), EFI_SUCCESS);
  EXPECT_EQ(Global(u"Boot0003"), OptionBytes(0, u"SanDisk Ultra", kUsbStick, old_data));
  EXPECT_EQ(Global(u"BootOrder"), U16List({0, 3}));
  // 1 is the lowest free number here, so a new option created by mistake would appear under it.
  EXPECT_FALSE(Global(u"Boot0001"));
}

TEST_F(RegisterOption, SameDescriptionWritesNothing) {
  Start();
  SetGlobal(u"Boot0003", OptionBytes(1, u"USB Stick", kUsbStick, kRc));
  SetGlobal(u"BootOrder", U16List({3}));
  // Read after the setup, so that preparing the variables does not count.
  std::uint64_t writes = Writes();
  ASSERT_EQ(Register(kUsbStick, u"USB Stick"), EFI_SUCCESS);
  EXPECT_EQ(Writes(), writes);
  // A longer description that starts with the stored one is a different description.
  ASSERT_EQ(Register(kUsbStick, u"USB Stick 2"), EFI_SUCCESS);
  EXPECT_EQ(Global(u"Boot0003"), OptionBytes(1, u"USB Stick 2", kUsbStick, kRc));
}

TEST_F(RegisterOption, TheOptionBeingBootedKeepsItsDescription) {
  Start({{{"kind", "boot-manager-services"}, {"current_option", 3}}});
  SetGlobal(u"Boot0003", OptionBytes(1, u"Old name", kUsbStick, kRc));
  SetGlobal(u"BootOrder", U16List({3}));
  std::uint64_t writes = Writes();
  ASSERT_EQ(Register(kUsbStick, u"New name"), EFI_SUCCESS);
  // The call reports success but neither renames the option nor creates a second one for the same
  // path.
  EXPECT_EQ(Writes(), writes);
}

TEST_F(RegisterOption, HardDriveShortFormMatchesByPartitionAndFileNameWithoutCase) {
  Start({kCollation});
  SetGlobal(u"Boot0004", OptionBytes(1, u"Old", kShortLoader, kRc));
  SetGlobal(u"BootOrder", U16List({4}));
  ASSERT_EQ(Register(kFullLoader, u"UEFI OS"), EFI_SUCCESS);
  // The stored option keeps its short path. The full path is used for matching and does not
  // replace it; only the description changes.
  EXPECT_EQ(Global(u"Boot0004"), OptionBytes(1, u"UEFI OS", kShortLoader, kRc));
  EXPECT_EQ(Global(u"BootOrder"), U16List({4}));
}

// Each case removes one condition: the first has the same file but no collation protocol, the
// second has the protocol but a different file. Without a match the full path is registered as new
// option 0, ahead of 4.
TEST_F(RegisterOption, ShortFormNeedsTheCollationProtocolAndTheSameFile) {
  struct Case {
    bool collation;
    std::u16string file;
  } cases[] = {{false, u"\\EFI\\BOOT\\BOOTX64.EFI"}, {true, u"\\EFI\\BOOT\\OTHER.EFI"}};
  for (const Case& c : cases) {
    Start(c.collation ? nlohmann::json::array({kCollation}) : nlohmann::json::array());
    SetGlobal(u"Boot0004", OptionBytes(1, u"Old", Path({HardDrive(1, 2048, 4096, kSignature), File(c.file)}), kRc));
    SetGlobal(u"BootOrder", U16List({4}));
    ASSERT_EQ(Register(kFullLoader, u"UEFI OS"), EFI_SUCCESS);
    EXPECT_EQ(Global(u"BootOrder"), U16List({0, 4}));
    EXPECT_EQ(Global(u"Boot0000"), OptionBytes(1, u"UEFI OS", kFullLoader, kRc));
    TearDown();
  }
}

TEST_F(RegisterOption, MalformedAndMissingOptionsNameNothing) {
  Start();
  Bytes malformed = OptionBytes(1, u"Bad", kUsbStick);
  malformed.resize(malformed.size() - 2);  // the list runs past the data
  SetGlobal(u"Boot0001", malformed);
  // Boot0002 is listed but does not exist. The search has to pass over it and over the malformed
  // option without failing.
  SetGlobal(u"BootOrder", U16List({1, 2}));
  ASSERT_EQ(Register(kUsbStick, u"USB Stick"), EFI_SUCCESS);
  EXPECT_EQ(Global(u"Boot0001"), malformed);
  EXPECT_EQ(Global(u"Boot0000"), OptionBytes(1, u"USB Stick", kUsbStick, kRc));
  // Neither number is reused and neither entry is dropped from the order; the new one is placed
  // before them.
  EXPECT_EQ(Global(u"BootOrder"), U16List({0, 1, 2}));
}

TEST_F(RegisterOption, RefusedArgumentsAndExhaustedPoolLeaveBootOrderAlone) {
  Start();
  SetGlobal(u"BootOrder", U16List({5}));
  EXPECT_EQ(RegisterBootOption(nullptr, u"x", nullptr, 0), EFI_INVALID_PARAMETER);
  Bytes path = kUsbStick;
  EXPECT_EQ(RegisterBootOption(AsPath(path), nullptr, nullptr, 0), EFI_INVALID_PARAMETER);
  // Fails the first allocation, then the second, and so on, to reach each point where the pool can
  // run out. Once nth exceeds the allocations a registration makes, the call succeeds and the loop
  // ends before the check that BootOrder is unchanged.
  for (std::uint64_t nth = 1; nth <= 6; ++nth) {
    sim::AllocationFault fault;
    fault.nth = nth;
    Platform().Boot().InjectAllocationFault(fault);
    EFI_STATUS status = Register(kUsbStick, u"USB Stick");
    // Cleared at once, so a fault that was not reached cannot disturb the reads below or the next
    // round.
    Platform().Boot().ClearAllocationFaults();
    if (status == EFI_SUCCESS) break;
    EXPECT_EQ(status, EFI_OUT_OF_RESOURCES) << nth;
    std::optional<Bytes> order = Global(u"BootOrder");
    // Either nothing was written, or only the option (whose number is then free again).
    EXPECT_EQ(order, U16List({5})) << nth;
  }
}

}  // namespace
}  // namespace load_options_test
