// Option variables and order lists: reading whole variables, writing and deleting
// options, removing order entries, free numbers and the clean-up of an order variable.
#include <gtest/gtest.h>

#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/boot_order.h"
#include "boot_manager/load_options/option_variable_name.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "support/print/format.h"
#include "tests/device_paths/firmware_fixture.h"
#include "tests/load_options/option_bytes.h"

namespace load_options_test {

using namespace device_paths_test;
namespace {

// A full path from the PCI root down to the drive. kLoader is a short form that starts at the
// partition node, so the two differ in length and content when a test joins them into one list.
const Bytes kDisk = Path({PciRoot(0), Pci(0x17, 0), Sata(0, 0xFFFF, 0)});
const Bytes kLoader = Path({HardDrive(1, 2048, 4096, GptSignature(0xA1)), File(u"\\EFI\\BOOT\\BOOTX64.EFI")});

// The write counter is read before and after a call and the two readings are compared, so writes
// made while a test sets up its variables do not matter.
class BootVariables : public FirmwareTest {
 protected:
  std::uint64_t Writes() { return Platform().Stats().variable_writes; }
};

// The number is zero-padded to four digits: 10 becomes 000A, with the letter in upper case.
TEST(OptionNames, AreFourUpperCaseHexDigits) {
  EXPECT_EQ(std::u16string(BootOptionName(10).Text), u"Boot000A");
  EXPECT_EQ(std::u16string(BootOptionName(0xBEEF).Text), u"BootBEEF");
  EXPECT_EQ(std::u16string(MakeOptionVariableName(OptionKind::Driver, 1).Text), u"Driver0001");
}

// Checks the name builder against the print engine for both kinds. The formats use a lower-case x,
// yet the results must equal the upper-case names, so this engine's %x prints upper-case digits.
TEST(OptionNames, AreWhatThePrintEngineGivesForEveryNumber) {
  // The counter is wider than an option number on purpose: a UINT16 would wrap from 0xFFFF to 0
  // and the loop would never end.
  for (UINT32 number = 0; number <= 0xFFFF; ++number) {
    for (auto [kind, format] :
         {std::pair{OptionKind::Boot, u"Boot%04x"}, std::pair{OptionKind::Driver, u"Driver%04x"}}) {
      CHAR16 printed[16] = {};
      // The size passed is in bytes (32), not characters. The longest name, such as DriverFFFF,
      // needs ten characters and a terminator.
      FormatToWideBuffer(printed, sizeof printed, format, static_cast<UINT16>(number));
      ASSERT_EQ(std::u16string(MakeOptionVariableName(kind, static_cast<UINT16>(number)).Text), std::u16string(printed))
          << number;
    }
  }
}

TEST_F(BootVariables, ReadVariableToBufferReportsTheSizeOrZero) {
  Start();
  SetGlobal(u"BootOrder", U16List({3, 1}));
  // 99 is a value no result here can have, so each later check proves that the call itself set the
  // size, on failure too.
  UINTN size = 99;
  void* data = ReadVariableToBuffer(u"BootOrder", &EFI_GLOBAL_VARIABLE, &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size), U16List({3, 1}));
  // The buffer comes from the pool and belongs to the caller.
  FreePool(data);

  size = 99;
  EXPECT_EQ(ReadVariableToBuffer(u"Missing", &EFI_GLOBAL_VARIABLE, &size), nullptr);
  EXPECT_EQ(size, 0u);

  // Makes the allocation inside the next read fail. The variable exists, yet the result is the
  // same null and zero as for a missing one, so callers of this function cannot tell the two
  // apart.
  Platform().Boot().InjectAllocationFault({});
  size = 99;
  EXPECT_EQ(ReadVariableToBuffer(u"BootOrder", &EFI_GLOBAL_VARIABLE, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

// Unlike ReadVariableToBuffer, this one separates a missing variable from a failed allocation by
// its status.
TEST_F(BootVariables, GetVariableToBufferReturnsTheStatus) {
  Start();
  SetGlobal(u"Timeout", U16List({5}));
  // Starts as a non-null junk pointer, so the function must not depend on what the caller left
  // there.
  void* data = reinterpret_cast<void*>(1);
  ASSERT_EQ(GetVariableToBuffer(u"Timeout", &EFI_GLOBAL_VARIABLE, &data), EFI_SUCCESS);
  EXPECT_EQ(*static_cast<std::uint16_t*>(data), 5);
  FreePool(data);
  // data still holds the pointer just freed; the call must reset it to null, or a caller that
  // frees on failure would free it twice.
  EXPECT_EQ(GetVariableToBuffer(u"Missing", &EFI_GLOBAL_VARIABLE, &data), EFI_NOT_FOUND);
  EXPECT_EQ(data, nullptr);
  Platform().Boot().InjectAllocationFault({});
  EXPECT_EQ(GetVariableToBuffer(u"Timeout", &EFI_GLOBAL_VARIABLE, &data), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(data, nullptr);
}

// Two separate attribute sets are involved: 0x109 is stored inside the option's data, while the
// variable itself gets 7 whatever the caller passed.
TEST_F(BootVariables, WriteBootOptionStoresTheCallersAttributesWithVariableAttributesSeven) {
  Start();
  Bytes path = kLoader;
  ASSERT_EQ(WriteBootOption(u"Boot0007", 0x00000109, AsPath(path), u"Loader", kRc.data(), 2), EFI_SUCCESS);
  EXPECT_EQ(Global(u"Boot0007"), OptionBytes(0x109, u"Loader", kLoader, kRc));
  EXPECT_EQ(GlobalAttributes(u"Boot0007"), 7u);
  // A null path is refused before anything is stored, so Boot0008 must not exist afterwards.
  EXPECT_EQ(WriteBootOption(u"Boot0008", 1, nullptr, u"x", nullptr, 0), EFI_INVALID_PARAMETER);
  EXPECT_FALSE(Global(u"Boot0008"));
}

TEST_F(BootVariables, GetBootOptionDevicePathCopiesTheWholeList) {
  Start();
  SetGlobal(u"Boot0001", OptionBytes(1, u"Two", Join({kDisk, kLoader}), kRc));
  EXPECT_EQ(TakeBytes(GetBootOptionDevicePath(1), kDisk.size() + kLoader.size()), Join({kDisk, kLoader}));
  EXPECT_EQ(GetBootOptionDevicePath(2), nullptr);
  // A list that runs past the variable's data is not copied from beyond it.
  Bytes bad = OptionBytes(1, u"Bad", kDisk);
  // Byte 4 is the low byte of the path list's length, right after the four attribute bytes. 200
  // claims more than the variable holds.
  bad[4] = 200;
  SetGlobal(u"Boot0003", bad);
  EXPECT_EQ(GetBootOptionDevicePath(3), nullptr);
}

// The size counts bytes and is updated in place: {3, 5, 5} is 6 bytes, the first call leaves {3,
// 5} at 4, and the second leaves {3} at 2.
TEST_F(BootVariables, DeleteBootOptionDropsOnlyTheFirstEntry) {
  Start();
  SetGlobal(u"Boot0005", OptionBytes(1, u"Five", kDisk));
  std::uint16_t list[] = {3, 5, 5};
  UINTN size = sizeof list;
  EXPECT_EQ(DeleteBootOption(5, list, &size), EFI_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(list[0], 3);
  EXPECT_EQ(list[1], 5);
  EXPECT_FALSE(Global(u"Boot0005"));
  // A missing variable is reported; the list changes all the same.
  EXPECT_EQ(DeleteBootOption(5, list, &size), EFI_NOT_FOUND);
  EXPECT_EQ(size, 2u);
  // The list and its size may both be null; the call then only deals with the variable.
  EXPECT_EQ(DeleteBootOption(9, nullptr, nullptr), EFI_NOT_FOUND);
}

// The list is passed by address and must match the stored BootOrder after the call, so use the
// pointer and size as they come back, not earlier copies.
TEST_F(BootVariables, RemoveBootOrderEntryWritesAndRereadsBootOrder) {
  Start();
  SetGlobal(u"BootOrder", U16List({1, 0xFFFF, 2, 3}));
  UINTN size = 0;
  auto* list = static_cast<UINT16*>(ReadVariableToBuffer(u"BootOrder", &EFI_GLOBAL_VARIABLE, &size));
  ASSERT_EQ(RemoveBootOrderEntry(&list, 2, &size), EFI_SUCCESS);
  // Entry 2 goes, and so does the real option number 0xFFFF.
  EXPECT_EQ(Global(u"BootOrder"), U16List({1, 3}));
  ASSERT_EQ(size, 4u);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 3);

  // The list is now {1, 3}, so 2 no longer names anything in it. The call must be refused without
  // writing BootOrder.
  std::uint64_t writes = Writes();
  EXPECT_EQ(RemoveBootOrderEntry(&list, 2, &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Writes(), writes);
  EXPECT_EQ(RemoveBootOrderEntry(nullptr, 0, &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RemoveBootOrderEntry(&list, 0, nullptr), EFI_INVALID_PARAMETER);
  FreePool(list);
}

struct FreeNumberCase {
  // Becomes part of the GoogleTest test name, so it must be unique and free of spaces and
  // punctuation.
  const char* name;
  std::vector<std::uint16_t> order;
  // No value leaves BootNext unset, which differs from 0, a valid option number.
  std::optional<std::uint16_t> boot_next;
  // When true, the number in BootNext counts as taken even if the order list lacks it.
  bool exclude_boot_next;
  std::uint16_t expected;
};

class FreeNumber : public FirmwareTest, public ::testing::WithParamInterface<FreeNumberCase> {};

TEST_P(FreeNumber, IsTheSmallestNumberNotTaken) {
  const FreeNumberCase& c = GetParam();
  Start();
  if (c.boot_next) SetGlobal(u"BootNext", U16List({*c.boot_next}));
  // An empty list goes in as null with a count of zero. The count is in entries, unlike the byte
  // sizes DeleteBootOption and RemoveBootOrderEntry take.
  EXPECT_EQ(FindFreeBootOptionNumber(c.exclude_boot_next, c.order.empty() ? nullptr : c.order.data(), c.order.size()),
            c.expected);
}

// With {0, 1, 3} and BootNext 2, the numbers 0 to 3 are all taken and 4 is free; ignoring BootNext
// gives 2. The unsorted list shows that the search may not rely on ascending order.
INSTANTIATE_TEST_SUITE_P(Lists, FreeNumber,
                         ::testing::Values(FreeNumberCase{"BootNextTakesTwo", {0, 1, 3}, 2, true, 4},
                                           FreeNumberCase{"NoBootNext", {0, 1, 3}, std::nullopt, true, 2},
                                           FreeNumberCase{"BootNextIgnored", {0, 1, 3}, 2, false, 2},
                                           FreeNumberCase{"EmptyList", {}, std::nullopt, true, 0},
                                           FreeNumberCase{"EmptyListBootNextZero", {}, 0, true, 1},
                                           FreeNumberCase{"UnsortedList", {2, 0, 1}, std::nullopt, true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A well-formed option outside BootOrder keeps its number (operating-system tools boot
// such options through BootNext); a malformed one does not block it.
TEST_F(BootVariables, FreeNumberSkipsUnlistedValidOptionsOnly) {
  Start();
  Bytes malformed = OptionBytes(1, u"Bad", kDisk);
  malformed[4] = 0;  // empty file path list
  SetGlobal(u"Boot0000", OptionBytes(1, u"Unlisted", kDisk));
  SetGlobal(u"Boot0002", OptionBytes(1, u"Also unlisted", kDisk));
  SetGlobal(u"Boot0003", malformed);
  const std::vector<UINT16> order = {1};
  // 1 is listed, 0 and 2 belong to valid unlisted options, and 3 holds only a malformed one, so 3
  // is the answer.
  EXPECT_EQ(FindFreeBootOptionNumber(true, order.data(), order.size()), 3);
}

// Option 3 has no variable at all and keeps its place: only an entry whose variable exists and is
// malformed is dropped, together with that variable.
TEST_F(BootVariables, ValidateOrderVariableDeletesMalformedOptionsAndKeepsMissingOnes) {
  Start();
  Bytes malformed = OptionBytes(1, u"Bad", kDisk);
  malformed[4] = 0;  // empty file path list
  SetGlobal(u"Boot0001", OptionBytes(1, u"Good", kDisk));
  SetGlobal(u"Boot0002", malformed);
  SetGlobal(u"Boot0004", malformed);
  SetGlobal(u"BootOrder", U16List({2, 1, 3, 4, 2}));
  ASSERT_EQ(ValidateOrderVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE), EFI_SUCCESS);
  // 2 and 4 are deleted; the second 2 names a variable that is gone by then and stays.
  EXPECT_EQ(Global(u"BootOrder"), U16List({1, 3, 2}));
  EXPECT_FALSE(Global(u"Boot0002"));
  EXPECT_FALSE(Global(u"Boot0004"));
  EXPECT_TRUE(Global(u"Boot0001"));
}

// Boot0007 does not exist, so the entry stays and the list is unchanged, but exactly one write is
// still expected.
TEST_F(BootVariables, ValidateOrderVariableRewritesEvenWhenNothingChanged) {
  Start();
  SetGlobal(u"BootOrder", U16List({7}));
  std::uint64_t writes = Writes();
  ASSERT_EQ(ValidateOrderVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE), EFI_SUCCESS);
  EXPECT_EQ(Writes(), writes + 1);
  EXPECT_EQ(Global(u"BootOrder"), U16List({7}));
  EXPECT_EQ(GlobalAttributes(u"BootOrder"), 7u);

  // An order variable that is absent counts as success and is not created.
  writes = Writes();
  EXPECT_EQ(ValidateOrderVariable(u"DriverOrder", &EFI_GLOBAL_VARIABLE), EFI_SUCCESS);
  EXPECT_EQ(Writes(), writes);
}

}  // namespace
}  // namespace load_options_test
