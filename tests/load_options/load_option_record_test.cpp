// The EFI_LOAD_OPTION record: the bytes the driver builds, and the check of records that
// come from outside.
#include <gtest/gtest.h>

#include "boot_manager/load_options/load_option_record.h"
#include "tests/device_paths/firmware_fixture.h"
#include "tests/load_options/option_bytes.h"

namespace load_options_test {

using namespace device_paths_test;
namespace {

// kDisk and kLoader are complete device paths: Path closes the nodes it is given with an end node,
// which is what lets them be joined into one list later.
const Bytes kDisk = Path({PciRoot(0), Pci(0x17, 0), Sata(0, 0xFFFF, 0)});
const Bytes kLoader = Path({HardDrive(1, 2048, 4096, GptSignature(0xA1)), File(u"\\EFI\\BOOT\\BOOTX64.EFI")});

struct ValidityCase {
  const char* name;
  Bytes record;
  bool valid;
};

// Overwrites the little-endian FilePathListLength at offset 4 and leaves every other byte in
// place, so the stated length can disagree with the list that follows. The record is taken by
// value, which keeps shared constants such as kTwoPaths intact. It must hold at least the 6 header
// bytes.
Bytes WithListLength(Bytes record, std::uint16_t length) {
  record[4] = static_cast<std::uint8_t>(length);
  record[5] = static_cast<std::uint8_t>(length >> 8);
  return record;
}

// Cuts bytes off the end without touching the length field, so the record still claims the full
// list.
Bytes Truncated(Bytes record, std::size_t size) {
  record.resize(size);
  return record;
}

// Two paths, each with its own end node, packed back to back. The list length covers both.
const Bytes kTwoPaths = OptionBytes(1, u"Two", Join({kDisk, kLoader}));

class Validity : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(Validity, ChecksTheRecordWithinItsBytes) {
  const ValidityCase& c = GetParam();
  // An exactly sized heap copy: any read past the variable's data is caught.
  auto* copy = new std::uint8_t[c.record.size()];
  std::copy(c.record.begin(), c.record.end(), copy);
  // new[] of zero bytes still returns a non-null pointer, so the empty record passes nullptr
  // explicitly to cover the null, size 0 pair. EXPECT instead of ASSERT lets the delete below run
  // after a mismatch.
  EXPECT_EQ(IsValidLoadOption(c.record.empty() ? nullptr : copy, c.record.size()), c.valid);
  delete[] copy;
}

INSTANTIATE_TEST_SUITE_P(
    Records, Validity,
    ::testing::Values(
        ValidityCase{"OnePath", OptionBytes(1, u"Disk", kDisk), true},
        ValidityCase{"OptionalDataIsNotExamined", OptionBytes(1, u"Disk", kDisk, {0xFF, 0x00, 0x7F}), true},
        ValidityCase{"EmptyDescription", OptionBytes(0, u"", kDisk), true},
        ValidityCase{"TwoPathsFillingTheList", kTwoPaths, true},
        ValidityCase{"ListOneByteLonger", WithListLength(Join({kTwoPaths, {0}}), kDisk.size() + kLoader.size() + 1),
                     false},
        ValidityCase{"ListOneByteShorter", WithListLength(kTwoPaths, kDisk.size() + kLoader.size() - 1), false},
        ValidityCase{"ListEndsInsideANode", WithListLength(kTwoPaths, kDisk.size() + 6), false},
        ValidityCase{"EmptyList", WithListLength(OptionBytes(1, u"Disk", kDisk), 0), false},
        ValidityCase{"ListPastTheData", Truncated(OptionBytes(1, u"Disk", kDisk), 6 + 10 + 10), false},
        ValidityCase{"DescriptionFillsTheData", Fields().U32(1).U16(4).Utf16(u"Unterminated", false), false},
        ValidityCase{"HalfACharacterAtTheEnd", Fields().U32(1).U16(4).U16('A').U8(0), false},
        ValidityCase{"HeaderOnly", Fields().U32(1).U16(4), false},
        ValidityCase{"ShorterThanTheHeader", Bytes{1, 0, 0}, false}, ValidityCase{"Empty", Bytes{}, false},
        ValidityCase{"NodeOfLengthZero", OptionBytes(1, u"Bad", Join({Bytes{1, 1, 0, 0, 0, 0}, End()})), false},
        ValidityCase{"MissingEndNode", OptionBytes(1, u"Bad", Pci(1, 0)), false}),
    [](const auto& info) { return std::string(info.param.name); });

class BuildOption : public FirmwareTest {};

TEST_F(BuildOption, LaysOutAnActiveRecord) {
  Start();
  Bytes path = kLoader;
  void* option = nullptr;
  UINTN size = 0;
  ASSERT_EQ(BuildLoadOption(AsPath(path), u"UEFI OS", kRc.data(), 2, &option, &size), EFI_SUCCESS);
  // The record is copied out before its pool memory is freed, so the checks below work on memory
  // the test owns.
  Bytes built(static_cast<std::uint8_t*>(option), static_cast<std::uint8_t*>(option) + size);
  FreePool(option);
  EXPECT_EQ(built, OptionBytes(1, u"UEFI OS", kLoader, kRc));
  EXPECT_TRUE(IsValidLoadOption(built.data(), built.size()));

  LoadOptionView view{};
  ASSERT_TRUE(ReadLoadOption(built.data(), built.size(), &view));
  EXPECT_EQ(view.Attributes, 1u);
  EXPECT_EQ(view.FilePathListLength, kLoader.size());
  // "UEFI OS" is 7 characters. With the terminator that makes 8, at 2 bytes each.
  EXPECT_EQ(view.DescriptionBytes, 16u);
  EXPECT_EQ(view.OptionalDataSize, 2u);
  EXPECT_EQ(view.OptionalData[0], 'R');
}

TEST_F(BuildOption, NullOptionalDataCountsAsNone) {
  Start();
  Bytes path = kDisk;
  void* option = nullptr;
  UINTN size = 0;
  // The size of 40 has no buffer behind it. It must be neither read nor counted, so the result
  // equals a record built with no optional data.
  ASSERT_EQ(BuildLoadOption(AsPath(path), u"Disk", nullptr, 40, &option, &size), EFI_SUCCESS);
  Bytes built(static_cast<std::uint8_t*>(option), static_cast<std::uint8_t*>(option) + size);
  FreePool(option);
  EXPECT_EQ(built, OptionBytes(1, u"Disk", kDisk));
}

TEST_F(BuildOption, RefusesMissingArgumentsAndReportsExhaustedPool) {
  Start();
  Bytes path = kDisk;
  void* option = nullptr;
  UINTN size = 0;
  EXPECT_EQ(BuildLoadOption(nullptr, u"x", nullptr, 0, &option, &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BuildLoadOption(AsPath(path), nullptr, nullptr, 0, &option, &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BuildLoadOption(AsPath(path), u"x", nullptr, 0, nullptr, &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BuildLoadOption(AsPath(path), u"x", nullptr, 0, &option, nullptr), EFI_INVALID_PARAMETER);
  // The fault is set after the four refusals, so those are seen with a working pool and this error
  // comes from the allocation.
  Platform().Boot().InjectAllocationFault({});
  EXPECT_EQ(BuildLoadOption(AsPath(path), u"x", nullptr, 0, &option, &size), EFI_OUT_OF_RESOURCES);
}

}  // namespace
}  // namespace load_options_test
