// Flash map lookups: signature, checksum and exit-boot-services rules, hidden entries,
// instances, maps whose size fields lie, and the build information texts.
#include <vector>

#include "boot_manager/core/flash_map.h"
#include "tests/boot_manager_core/firmware_fixture.h"

namespace {

using spine::testing::BuildFlashMap;
using spine::testing::FlashMapEntrySpec;
using spine::testing::PlatformTest;

// A type that differs from the firmware's region types used below, for entries a lookup by type
// has to pass over.
constexpr EFI_GUID kOther = {0xabcdef01, 0x1111, 0x2222, {9, 9, 9, 9, 9, 9, 9, 9}};
constexpr UINT64 kFlashBase = 0xFF000000;

// Runs the lookups directly against a map in test memory, without starting the image. Each test
// builds a map, hands it to UseMap and calls the lookup functions, which read it through
// gDriverCore.Flash.
class FlashMapLookups : public PlatformTest {
 protected:
  void SetUp() override { Use("{}"); }
  // The core keeps only a raw pointer, so the bytes move into a member that outlives the lookups.
  // Extent is the real size of the buffer, independent of the size the header claims; the tests
  // with false size fields depend on that difference.
  void UseMap(std::vector<std::uint8_t> map) {
    map_ = std::move(map);
    gDriverCore.Flash.Map = map_.data();
    gDriverCore.Flash.Extent = map_.size();
    gDriverCore.Flash.OnBus = false;
  }
  // Callers name only the outputs they care about; the size, and the offset when none is given,
  // land in a throwaway variable.
  EFI_STATUS Instance(const EFI_GUID& type, UINT8 instance, UINT64* offset = nullptr, UINT8* id = nullptr) {
    UINT64 ignored = 0;
    return FlashMapGetEntry(&type, instance, id, offset ? offset : &ignored, &ignored, nullptr);
  }
  std::vector<std::uint8_t> map_;
};

// Instances count from 1 among visible entries of one type. Instance 2 is the entry at 0x4000,
// since the one at 0x2000 is hidden and the one at 0x3000 has another type.
TEST_F(FlashMapLookups, HiddenEntriesAreSkippedAndInstancesCountVisibleOnes) {
  UseMap(BuildFlashMap(kFlashBase, {{kFlashRegionBuildInfo, {}, 0x1000, 0x100},
                                    {kFlashRegionBuildInfo, {}, 0x2000, 0x100, kFlashMapEntryHidden},
                                    {kOther, {}, 0x3000, 0x100},
                                    {kFlashRegionBuildInfo, {}, 0x4000, 0x100}}));
  UINT64 offset = 0;
  EXPECT_EQ(Instance(kFlashRegionBuildInfo, 1, &offset), EFI_SUCCESS);
  EXPECT_EQ(offset, 0x1000u);
  EXPECT_EQ(Instance(kFlashRegionBuildInfo, 2, &offset), EFI_SUCCESS);
  EXPECT_EQ(offset, 0x4000u);
  EXPECT_EQ(Instance(kFlashRegionBuildInfo, 3, &offset), EFI_NOT_FOUND);
  // The offset still held 0x4000 from the call before, so 0 proves that the failed lookup cleared
  // it.
  EXPECT_EQ(offset, 0u) << "outputs are zeroed";
  EXPECT_EQ(Instance(kFlashRegionBuildInfo, 0), EFI_INVALID_PARAMETER);

  UINTN visible = 0;
  EXPECT_EQ(FlashMapCountVisible(&visible), EFI_SUCCESS);
  // Counts visible entries of both types: four less the hidden one.
  EXPECT_EQ(visible, 3u);
  UINT64 address = 0, size = 0;
  EXPECT_EQ(FlashMapGetRegion(&kOther, &address, &size), EFI_SUCCESS);
  // This lookup gives an absolute address, base plus offset, where FlashMapGetEntry gives the bare
  // offset.
  EXPECT_EQ(address, kFlashBase + 0x3000);
  EXPECT_EQ(size, 0x100u);
  EXPECT_EQ(FlashMapBase(), kFlashBase);
}

TEST_F(FlashMapLookups, HeaderFaultsGiveTheirStatusesForEveryLookup) {
  struct Case {
    const char* name;
    // Captureless lambdas convert to this plain function pointer, so each case carries its own
    // damage.
    void (*spoil)(std::vector<std::uint8_t>&);
    EFI_STATUS status;
    UINT64 base;  // FlashMapBase: no checksum test
  };
  const Case cases[] = {
      {"checksum off by one", [](auto& m) { m[16] += 1; }, EFI_SECURITY_VIOLATION, kFlashBase},
      {"wrong signature", [](auto& m) { m[0] = 'X'; }, EFI_NOT_FOUND, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto map = BuildFlashMap(kFlashBase, {{kFlashRegionById, {}, 0x1000, 0x100}});
    c.spoil(map);
    UseMap(map);
    // The outputs start nonzero, so the zeros expected below must have been written by the failing
    // calls.
    UINTN count = 1;
    UINT64 address = 1, size = 1;
    static const UINT8 kZeroId[16] = {};
    EXPECT_EQ(FlashMapCountVisible(&count), c.status);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Instance(kFlashRegionById, 1), c.status);
    EXPECT_EQ(FlashMapGetRegion(&kFlashRegionById, &address, &size), c.status);
    EXPECT_EQ(FlashMapFindRegionById(kZeroId, &address, &size), c.status);
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(FlashMapBase(), c.base);
  }
}

TEST_F(FlashMapLookups, NoMapOrClosedMap) {
  // Use has just reset the core and no map was set, so this part covers the missing map.
  UINTN count = 0;
  EXPECT_EQ(FlashMapCountVisible(&count), EFI_NOT_FOUND);
  EXPECT_EQ(FlashMapBase(), 0u);

  UseMap(BuildFlashMap(kFlashBase, {{kOther, {}, 0, 16}}));
  // The map itself stays valid; the flag alone must turn the lookups away, and FlashMapBase
  // reports 0.
  gDriverCore.Flash.Closed = true;
  EXPECT_EQ(FlashMapCountVisible(&count), EFI_UNSUPPORTED);
  EXPECT_EQ(Instance(kOther, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(Instance(kOther, 0), EFI_UNSUPPORTED) << "closed is reported before a bad instance";
  EXPECT_EQ(FlashMapBase(), 0u);
}

TEST_F(FlashMapLookups, FindRegionByIdMatchesTheIdentifier) {
  const std::vector<std::uint8_t> wanted = {0xAA, 0xBB, 0xCC};
  // The first entry has the right type but another identifier, the second the reverse. Only the
  // third matches on both, so a lookup that skipped either test would return the wrong region.
  UseMap(BuildFlashMap(kFlashBase, {{kFlashRegionById, {1}, 0x1000, 0x10},
                                    {kOther, wanted, 0x2000, 0x20},
                                    {kFlashRegionById, wanted, 0x3000, 0x30}}));
  UINT8 id[16] = {0xAA, 0xBB, 0xCC};
  UINT64 address = 0, size = 0;
  EXPECT_EQ(FlashMapFindRegionById(id, &address, &size), EFI_SUCCESS);
  EXPECT_EQ(address, kFlashBase + 0x3000);
  EXPECT_EQ(size, 0x30u);
  // One differing byte is enough to lose the match.
  id[0] = 0x55;
  EXPECT_EQ(FlashMapFindRegionById(id, &address, &size), EFI_NOT_FOUND);
}

// Size fields that claim more than is there never make a lookup read past the map.
TEST_F(FlashMapLookups, LyingSizeFieldsStayInsideTheMap) {
  struct Case {
    const char* name;
    std::uint32_t total_delta;  // added to the total size
    std::uint32_t stride;
    std::uint32_t cut;  // bytes removed from the end of the buffer
    UINTN visible;
  };
  const Case cases[] = {
      {"total size beyond the bytes there", 4096, 56, 0, 2},
      {"last entry cut short", 0, 56, 10, 1},
      {"stride of zero", 0, 0, 0, 0},
      {"stride shorter than an entry", 0, 20, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto map = BuildFlashMap(kFlashBase, {{kOther, {}, 0, 16}, {kOther, {}, 16, 16}});
    FlashMapHeader header;
    std::memcpy(&header, map.data(), sizeof header);
    header.TotalSize += c.total_delta;
    header.EntrySize = c.stride;
    header.Reserved[0] = 0;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < sizeof header; ++i)
      sum = static_cast<std::uint8_t>(sum + reinterpret_cast<UINT8*>(&header)[i]);
    header.Reserved[0] = static_cast<UINT8>(0x100 - sum);
    std::memcpy(map.data(), &header, sizeof header);
    map.resize(map.size() - c.cut);
    UseMap(map);
    UINTN visible = 99;
    EXPECT_EQ(FlashMapCountVisible(&visible), EFI_SUCCESS);
    EXPECT_EQ(visible, c.visible);
  }
  // A map shorter than its header is no map.
  UseMap({'Q', 'F', 'D', 'M', 0, 0});
  UINTN visible = 0;
  EXPECT_EQ(FlashMapCountVisible(&visible), EFI_NOT_FOUND);
}

class BuildInfoTexts : public PlatformTest {
 protected:
  // The build information region sits at the flash base + 0x1000, in a flash window.
  void UseRegion(const std::vector<std::uint8_t>& region) {
    std::string machine =
        R"({"memory_windows": [{"name": "flash", "base": "0xFF001000", "read_only": true, "data": ")" +
        spine::testing::HexOf(region) + R"("}]})";
    Use(machine);
    map_ = BuildFlashMap(kFlashBase, {{kFlashRegionBuildInfo, {}, 0x1000, region.size()}});
    gDriverCore.Flash.Map = map_.data();
    gDriverCore.Flash.Extent = map_.size();
  }
  static std::vector<std::uint8_t> Region(const char* version, const char* board, const char* core) {
    std::vector<std::uint8_t> region(96, 0);
    std::memcpy(region.data() + 14, version, std::strlen(version));
    std::memcpy(region.data() + 39, board, std::strlen(board));
    std::memcpy(region.data() + 65, core, std::strlen(core));
    return region;
  }
  std::vector<std::uint8_t> map_;
};

TEST_F(BuildInfoTexts, EachKindReadsItsTextAsWideCharacters) {
  UseRegion(Region("QV 1.07.2", "LPT-4410", "Core 5.32"));
  struct Case {
    UINTN kind;
    std::u16string text;
  };
  for (const Case& c : {Case{2, u"QV 1.07.2"}, Case{3, u"LPT-4410"}, Case{4, u"Core 5.32"}}) {
    CHAR16 buffer[32];
    // The size counts characters, not bytes. It goes in as the capacity and comes back as the
    // length with terminator: 10 for "QV 1.07.2".
    UINTN size = 32;
    EXPECT_EQ(ReadBuildInfoText(c.kind, &size, buffer), EFI_SUCCESS);
    EXPECT_EQ(size, c.text.size() + 1);
    EXPECT_EQ(spine::testing::Text16(buffer), c.text);
  }
}

TEST_F(BuildInfoTexts, RefusalsAndSmallBuffers) {
  UseRegion(Region("1.0", "B", "C"));
  CHAR16 buffer[8];
  // One short: "1.0" takes three characters and its terminator.
  UINTN size = 3;
  EXPECT_EQ(ReadBuildInfoText(2, &size, buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 4u) << "characters needed, terminator included";
  size = 8;
  // 1 and 5 lie just outside the accepted kinds 2 to 4.
  EXPECT_EQ(ReadBuildInfoText(1, &size, buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadBuildInfoText(5, &size, buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadBuildInfoText(2, nullptr, buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadBuildInfoText(2, &size, nullptr), EFI_INVALID_PARAMETER);
  gDriverCore.Flash.Map = nullptr;
  EXPECT_EQ(ReadBuildInfoText(2, &size, buffer), EFI_NOT_FOUND);
}

TEST_F(BuildInfoTexts, TextWithoutTerminatorInsideItsRegionIsNotRead) {
  std::vector<std::uint8_t> region = Region("1.0", "B", "");
  // Fills from the third text's start to the region's end, so no zero follows it. Only that text
  // is refused; the version text still has its own terminator and reads as before.
  std::fill(region.begin() + 65, region.end(), 'x');
  UseRegion(region);
  CHAR16 buffer[64];
  UINTN size = 64;
  EXPECT_EQ(ReadBuildInfoText(4, &size, buffer), EFI_NOT_FOUND);
  EXPECT_EQ(ReadBuildInfoText(2, &size, buffer), EFI_SUCCESS);
}

}  // namespace
