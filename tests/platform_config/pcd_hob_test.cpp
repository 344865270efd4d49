// PCD access through the PI PCD protocol, and the HOB walk over a list whose lengths
// may be wrong.
#include <vector>

#include "support/platform_config/hob_list.h"
#include "support/platform_config/pcd_access.h"
#include "tests/boot_manager_core/firmware_fixture.h"

namespace {

using spine::testing::PlatformTest;

// The same GUID as the "space" strings in the machine description below; the two must change
// together.
constexpr EFI_GUID kSpace = {0xd5eac930, 0xe571, 0x4a98, {0xa8, 0xb8, 0x1d, 0x79, 0x99, 0xb0, 0x1c, 0xbf}};

class PcdAccess : public PlatformTest {};

TEST_F(PcdAccess, ReadsWritesAndWalksATokenSpace) {
  Use(R"({"pcds": [
    {"space": "d5eac930-e571-4a98-a8b8-1d7999b01cbf", "token": 1, "type": "ptr", "value": {"utf16z": "a"}},
    {"space": "d5eac930-e571-4a98-a8b8-1d7999b01cbf", "token": "0x102", "type": "ptr", "value": {"utf16z": "bc"}},
    {"space": "d5eac930-e571-4a98-a8b8-1d7999b01cbf", "token": 7, "type": "u32", "value": 9},
    {"space": "d5eac930-e571-4a98-a8b8-1d7999b01cbf", "token": 8, "type": "u64", "value": "0x123456789"}]})");
  std::vector<UINTN> tokens;
  // Token 0 both starts the walk and marks its end. The order of tokens is not checked, only their
  // number.
  for (UINTN token = PcdNextToken(kSpace, 0); token != 0; token = PcdNextToken(kSpace, token)) {
    tokens.push_back(token);
    // Stops the test if the walk goes round in circles instead of returning 0.
    ASSERT_LT(tokens.size(), 10u);
  }
  EXPECT_EQ(tokens.size(), 4u);
  // Two characters and the terminator, 3 * 2 = 6 bytes.
  EXPECT_EQ(PcdGetSize(kSpace, 0x102), 6u);
  EXPECT_EQ(spine::testing::Text16(static_cast<const CHAR16*>(PcdGetPointer(kSpace, 0x102))), u"bc");
  EXPECT_EQ(PcdGet32(kSpace, 7), 9u);
  // Needs more than 32 bits, so a value cut to 32 bits would show as 0x23456789.
  EXPECT_EQ(PcdGet64(kSpace, 8), 0x123456789u);
  EXPECT_EQ(PcdSet32(kSpace, 7, 10), EFI_SUCCESS);
  EXPECT_EQ(PcdGet32(kSpace, 7), 10u);
  EXPECT_EQ(PcdSet64(kSpace, 8, 1), EFI_SUCCESS);
  EXPECT_EQ(PcdGet64(kSpace, 8), 1u);
}

class HobWalk : public PlatformTest {};

TEST_F(HobWalk, FindsGuidHobsAndTheirDataOnly) {
  Use(R"({"boot_mode": 32, "hobs": [{"guid": "3fca54f6-e1a2-4b20-be76-926b4b48bfaa", "data": "0a0b0c"},
                                     {"guid": "77f7a464-7409-4a19-8aae-3f36a2028b93"}]})");
  EXPECT_EQ(LocateHobList(), EFI_SUCCESS);
  EXPECT_EQ(HobBootMode(), 0x20u);
  const EFI_GUID calibrated = {0x3fca54f6, 0xe1a2, 0x4b20, {0xbe, 0x76, 0x92, 0x6b, 0x4b, 0x48, 0xbf, 0xaa}};
  std::span<UINT8> data = FindGuidHobData(calibrated);
  // Three bytes were given, but the padding may make the span longer, so only a lower bound is
  // checked. The ASSERT also protects the indexing below.
  ASSERT_GE(data.size(), 3u) << "HOB lengths are padded to 8 bytes";
  EXPECT_EQ(data[0], 0x0A);
  EXPECT_EQ(data[2], 0x0C);
  const EFI_GUID absent = {1, 2, 3, {4}};
  EXPECT_EQ(FindGuidHob(absent), nullptr);
}

// A HOB list that a zero or short length would make endless is walked no further.
TEST_F(HobWalk, AMalformedLengthEndsTheWalk) {
  Use("{}");
  struct Case {
    UINT16 length;
  };
  // A generic HOB header takes 8 bytes. A length of 0 would keep the walk on the same HOB, and 4
  // would step into the middle of its header.
  for (UINT16 length : {UINT16{0}, UINT16{4}}) {
    SCOPED_TRACE(length);
    std::vector<UINT64> list(16, 0);  // 8-byte aligned, like a real HOB list
    auto* bytes = reinterpret_cast<UINT8*>(list.data());
    EFI_HOB_GENERIC_HEADER bad{EFI_HOB_TYPE_GUID_EXTENSION, length, 0};
    std::memcpy(bytes, &bad, sizeof bad);
    // Puts the list in place directly and marks the search as done, so the lookup walks this list.
    // The pointer refers to a vector that lives only for this pass of the loop, so the lookup has
    // to happen inside it.
    gPlatformConfig.HobList = bytes;
    gPlatformConfig.HobListSearched = true;
    const EFI_GUID any = {1, 2, 3, {4}};
    EXPECT_EQ(FindGuidHob(any), nullptr);
  }
  // Without a HOB list nothing is found.
  gPlatformConfig.HobList = nullptr;
  // The searched mark is still set from the loop, so the null pointer stands for a machine without
  // a list: lookups give an empty span and the boot mode reads 0.
  EXPECT_EQ(FindGuidHobData(EFI_HOB_LIST_GUID).size(), 0u);
  EXPECT_EQ(HobBootMode(), 0u);
}

}  // namespace
