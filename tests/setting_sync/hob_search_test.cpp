// The GUID HOB search walks a list the platform built: it finds the first matching
// GUID extension HOB and stops, without reading past, at the end marker or at a HOB too
// short to be stepped over.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "setting_sync/hob_list.h"

namespace {

constexpr EFI_GUID kWanted = {0x247323af, 0xc8f1, 0x4b8c, {0x90, 0x87, 0xaa, 0x4b, 0xa7, 0xb7, 0x6d, 0x6a}};
constexpr EFI_GUID kOther = {0x3fca54f6, 0xe1a2, 0x4b20, {0xbe, 0x76, 0x92, 0x6b, 0x4b, 0x48, 0xbf, 0xaa}};

struct Hob {
  UINT16 type;
  UINT16 length;
  EFI_GUID guid;
};

// Builds a HOB list: each HOB gets `length` bytes (at least its header), the GUID at 8
// when there is room, and the list ends with the end marker.
std::vector<std::uint64_t> BuildList(const std::vector<Hob>& hobs) {
  std::vector<std::uint8_t> bytes;
  for (const Hob& hob : hobs) {
    std::vector<std::uint8_t> one(std::max<std::size_t>(hob.length, sizeof(EFI_HOB_GENERIC_HEADER)), 0);
    std::memcpy(one.data(), &hob.type, 2);
    std::memcpy(one.data() + 2, &hob.length, 2);
    if (one.size() >= sizeof(EFI_HOB_GUID_TYPE)) std::memcpy(one.data() + 8, &hob.guid, sizeof(EFI_GUID));
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  const UINT16 end[4] = {EFI_HOB_TYPE_END_OF_HOB_LIST, 8, 0, 0};
  bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(end), reinterpret_cast<const std::uint8_t*>(end) + 8);
  std::vector<std::uint64_t> aligned((bytes.size() + 7) / 8);
  std::memcpy(aligned.data(), bytes.data(), bytes.size());
  return aligned;
}

struct SearchCase {
  const char* name;
  std::vector<Hob> hobs;
  int found_index;  // index of the HOB that must be found, -1 for none
};

class GuidHobSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(GuidHobSearch, FindsTheFirstMatchOrNothing) {
  const SearchCase& c = GetParam();
  std::vector<std::uint64_t> list = BuildList(c.hobs);
  const EFI_HOB_GUID_TYPE* found = FindGuidHob(list.data(), kWanted);
  if (c.found_index < 0) {
    EXPECT_EQ(found, nullptr);
    return;
  }
  std::size_t offset = 0;
  for (int i = 0; i < c.found_index; ++i) offset += c.hobs[i].length;
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(found), reinterpret_cast<const std::uint8_t*>(list.data()) + offset);
}

constexpr UINT16 kGuidHob = EFI_HOB_TYPE_GUID_EXTENSION;

INSTANTIATE_TEST_SUITE_P(
    Lists, GuidHobSearch,
    ::testing::Values(
        SearchCase{"empty_list", {}, -1}, SearchCase{"only_match", {{kGuidHob, 24, kWanted}}, 0},
        SearchCase{
            "after_other_types", {{EFI_HOB_TYPE_HANDOFF, 56, {}}, {kGuidHob, 32, kOther}, {kGuidHob, 24, kWanted}}, 2},
        SearchCase{"first_of_two", {{kGuidHob, 40, kWanted}, {kGuidHob, 24, kWanted}}, 0},
        SearchCase{"same_guid_other_type", {{EFI_HOB_TYPE_MEMORY_POOL, 24, kWanted}}, -1},
        SearchCase{"guid_hob_too_short_for_its_guid", {{kGuidHob, 16, kWanted}}, -1},
        SearchCase{"zero_length_hob_stops_the_walk", {{kGuidHob, 0, kOther}, {kGuidHob, 24, kWanted}}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GuidHobSearch, NoListFindsNothing) { EXPECT_EQ(FindGuidHob(nullptr, kWanted), nullptr); }

TEST(HobListLookup, TakesTheFirstConfigurationTableEntryWithTheHobListGuid) {
  int first = 0, second = 0;
  EFI_CONFIGURATION_TABLE tables[] = {{kOther, nullptr}, {EFI_HOB_LIST_GUID, &first}, {EFI_HOB_LIST_GUID, &second}};
  EFI_SYSTEM_TABLE system_table{};
  system_table.NumberOfTableEntries = 3;
  system_table.ConfigurationTable = tables;
  EXPECT_EQ(FindHobList(&system_table), &first);
  system_table.NumberOfTableEntries = 1;
  EXPECT_EQ(FindHobList(&system_table), nullptr);
}

}  // namespace
