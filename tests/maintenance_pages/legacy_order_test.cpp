// The legacy device order pages on a machine with a legacy BIOS: the five menus from the
// BBS table, the order page from the LegacyDevOrder record, the edit that keeps a page a
// permutation with the disabled devices at its end, the commit into the record, and a
// LegacyDevOrder that does not hold together, which is refused without a byte read past
// it or written.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>

#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/legacy_order/legacy_classes.h"
#include "boot_manager/maintenance_pages/legacy_order/legacy_dev_order.h"
#include "boot_manager/maintenance_pages/legacy_order/legacy_device_menus.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "tests/maintenance_pages/pages_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using pages_testing::Bytes;

// BBS indexes: 0 floppy, 1 to 3 hard disks, 4 a CD-ROM not to boot from, 5 an empty
// slot, 6 a network device, 7 a USB hard disk (no page of its own), 8 a BEV device.
constexpr char kLegacyBios[] = R"(, {"kind": "legacy-bios", "dev_order": false, "bbs": [
    {"type": "floppy"},
    {"type": "harddisk", "description": "HDD-A"},
    {"type": "harddisk", "description": "HDD-B"},
    {"type": "harddisk", "description": "HDD-C"},
    {"type": "cdrom", "priority": "ignore", "description": "DVD"},
    {"priority": "empty"},
    {"type": "network", "description": "PXE"},
    {"type": "usb-harddisk", "description": "STICK"},
    {"type": "bev", "description": "iSCSI"}]})";

// BootOrder with one number, and LegacyDevOrder holding the given bytes (hex).
std::string Variables(const std::string& dev_order) {
  std::string variables = R"([{"name": "BootOrder", "data": {"u16": [0]}})";
  if (!dev_order.empty())
    variables += R"(, {"name": "LegacyDevOrder", "guid": "a56074db-65fe-45f7-bd21-2d2bdd8e9652", "data": ")" +
                 dev_order + R"("})";
  return variables + "]";
}

// A floppy record with index 0, then a hard disk record with these entries.
Bytes HardDiskRecords(const std::vector<std::uint16_t>& entries) {
  Bytes bytes = {0x01, 0x04, 0x00, 0x00, 0x00, 0x02};
  const std::size_t length = 2 + 2 * entries.size();
  bytes.push_back(static_cast<std::uint8_t>(length));
  bytes.push_back(static_cast<std::uint8_t>(length >> 8));
  for (std::uint16_t entry : entries) {
    bytes.push_back(static_cast<std::uint8_t>(entry));
    bytes.push_back(static_cast<std::uint8_t>(entry >> 8));
  }
  return bytes;
}

std::string HardDiskOrder(const std::vector<std::uint16_t>& entries) {
  const Bytes bytes = HardDiskRecords(entries);
  return forms_testing::HexText(bytes.data(), bytes.size());
}

const Lines kCommitTrailer = {"subtitle ' '", "action 0x110B 'Commit Changes and Exit' help ' ' flags 0x4",
                              "action 0x110C 'Discard Changes and Exit' help ' ' flags 0x4"};

class LegacyOrder : public pages_testing::PagesTest {
 protected:
  void Start(const std::string& dev_order, bool legacy_bios = true) {
    StartPages(Variables(dev_order), {}, legacy_bios ? kLegacyBios : "");
    for (const LegacyOrderClass& legacyClass : kLegacyClasses) ListInitialize(&legacyClass.Menu->Head);
    ASSERT_EQ(BuildLegacyDeviceMenus(), EFI_SUCCESS);
  }
  void TearDown() override {
    for (const LegacyOrderClass& legacyClass : kLegacyClasses) FreeMenu(legacyClass.Menu);
    PagesTest::TearDown();
  }

  // "index text" per entry of a class's menu.
  static Lines Menu(const MenuList* menu) {
    Lines lines;
    for (const ListEntry* link = menu->Head.ForwardLink; link != &menu->Head; link = link->ForwardLink) {
      const MenuEntry* entry = MenuEntryOfLink(const_cast<ListEntry*>(link));
      const auto* device = static_cast<const LegacyDeviceContext*>(entry->Context);
      lines.push_back(std::to_string(device->BbsIndex) + " " + sim::Utf16ToUtf8(entry->DisplayString));
    }
    return lines;
  }

  std::vector<int> HardDiskPositions(std::size_t count) {
    const UINT8* positions = Context()->BmmData.LegacyHardDiskOrder;
    return std::vector<int>(positions, positions + count);
  }
  std::set<int> Disabled() {
    std::set<int> indexes;
    for (int i = 0; i < 256; ++i)
      if (LegacyIndexDisabled(Context()->BmmOldData, static_cast<UINT8>(i))) indexes.insert(i);
    return indexes;
  }
  std::optional<Bytes> DevOrder() {
    const sim::Variable* variable = Platform().Variables().Find(u"LegacyDevOrder", kLegacyDevOrderGuid);
    if (variable == nullptr) return std::nullopt;
    return variable->data;
  }
};

TEST_F(LegacyOrder, MenusHoldTheBootableDevicesOfEachClass) {
  Start("");
  EXPECT_EQ(Menu(&gLegacyFloppyMenu), Lines({"0 Floppy"}));
  EXPECT_EQ(Menu(&gLegacyHardDiskMenu), Lines({"1 HDD-A", "2 HDD-B", "3 HDD-C"}));
  EXPECT_EQ(Menu(&gLegacyCdRomMenu), Lines()) << "a device not to boot from is left out";
  EXPECT_EQ(Menu(&gLegacyNetworkMenu), Lines({"6 PXE"}));
  EXPECT_EQ(Menu(&gLegacyBevMenu), Lines({"8 iSCSI"}));
  EXPECT_EQ(gLegacyHardDiskMenu.Count, 3u);
  EXPECT_EQ(gLegacyCdRomMenu.Count, 0u);
}

TEST_F(LegacyOrder, WithoutALegacyBiosEveryMenuIsEmpty) {
  Start(HardDiskOrder({1, 2, 3}), /*legacy_bios=*/false);
  for (const LegacyOrderClass& legacyClass : kLegacyClasses) EXPECT_EQ(legacyClass.Menu->Count, 0u);
  BuildLegacyOrderPage(maint_form::LegacyHardDiskOrder, Context());
  EXPECT_EQ(Page(maint_form::LegacyHardDiskOrder), kCommitTrailer);
}

TEST_F(LegacyOrder, PageShowsTheRecordsOrderWithDisabledDevices) {
  Start(HardDiskOrder({0x0001, 0xFF02}));
  Context()->BmmOldData.DisableMap[0] = 0x01;  // left over from another page
  BuildLegacyOrderPage(maint_form::LegacyHardDiskOrder, Context());
  const Lines options = {"  option 'HDD-A' = 1 type 0", "  option 'HDD-B' = 2 type 0", "  option 'HDD-C' = 3 type 0",
                         "  option 'Disabled' = 255 type 0", "}"};
  Lines expected = {"oneof 0x166A 'HardDisk Drive #00' @1130 help 'Select HardDisk Drive #00' flags 0x4 size 0x0 {"};
  expected.insert(expected.end(), options.begin(), options.end());
  expected.push_back("oneof 0x166B 'HardDisk Drive #01' @1131 help 'Select HardDisk Drive #01' flags 0x4 size 0x0 {");
  expected.insert(expected.end(), options.begin(), options.end());
  expected.insert(expected.end(), kCommitTrailer.begin(), kCommitTrailer.end());
  EXPECT_EQ(Page(maint_form::LegacyHardDiskOrder), expected);
  EXPECT_EQ(HardDiskPositions(3), (std::vector<int>{1, 0xFF, 0xFF})) << "a position without a question reads disabled";
  EXPECT_EQ(Disabled(), (std::set<int>{2}));
  EXPECT_EQ(std::memcmp(Context()->BmmOldData.LegacyHardDiskOrder, Context()->BmmData.LegacyHardDiskOrder, 100), 0);
}

TEST_F(LegacyOrder, NetworkAndBevHelpRepeatsThePrompt) {
  Start("01 0400 0000 06 0400 0600 80 0400 0800");
  BuildLegacyOrderPage(maint_form::LegacyNetworkOrder, Context());
  EXPECT_EQ(Page(maint_form::LegacyNetworkOrder).front(),
            "oneof 0x1732 'NET Drive #00' @1330 help 'NET Drive #00' flags 0x4 size 0x0 {");
  BuildLegacyOrderPage(maint_form::LegacyBevOrder, Context());
  EXPECT_EQ(Page(maint_form::LegacyBevOrder).front(),
            "oneof 0x1796 'BEV Drive #00' @1430 help 'BEV Drive #00' flags 0x4 size 0x0 {");
  BuildLegacyOrderPage(maint_form::LegacyFloppyOrder, Context());
  EXPECT_EQ(Page(maint_form::LegacyFloppyOrder).front(),
            "oneof 0x1606 'Floppy Drive #00' @1030 help 'Select Floppy Drive #00' flags 0x4 size 0x0 {");
}

// One change of a hard disk position on a page built from `record`, and its commit.
struct EditCase {
  const char* name;
  std::vector<std::uint16_t> record;
  unsigned position;
  int value;
  std::vector<int> page;  // the three positions afterwards
  std::set<int> disabled;
  int value_after;  // what the browser is told to store
  std::vector<std::uint16_t> committed;
};

const EditCase kEdits[] = {
    {"last_device_to_the_front", {1, 2, 3}, 0, 3, {3, 1, 2}, {}, 3, {3, 1, 2}},
    {"first_device_to_the_back", {1, 2, 3}, 2, 1, {2, 3, 1}, {}, 1, {2, 3, 1}},
    {"disable_the_middle_device", {1, 2, 3}, 1, 0xFF, {1, 3, 0xFF}, {2}, 3, {0x0001, 0x0003, 0xFF02}},
    {"enable_a_disabled_device_again", {1, 0xFF02, 0xFF03}, 1, 2, {1, 2, 0xFF}, {3}, 2, {0x0001, 0x0002, 0xFF03}},
    {"disabled_device_takes_an_enabled_ones_place",
     {1, 2, 0xFF03},
     0,
     3,
     {3, 2, 0xFF},
     {1},
     3,
     {0x0003, 0x0002, 0xFF01}},
    {"disable_the_last_enabled_device",
     {1, 0xFF02, 0xFF03},
     0,
     0xFF,
     {0xFF, 0xFF, 0xFF},
     {1, 2, 3},
     0xFF,
     {0xFF01, 0xFF02, 0xFF03}},
    {"the_same_value_changes_nothing", {1, 2, 3}, 1, 2, {1, 2, 3}, {}, 2, {1, 2, 3}},
};

class LegacyOrderEdit : public LegacyOrder, public ::testing::WithParamInterface<EditCase> {};

TEST_P(LegacyOrderEdit, KeepsThePageAPermutationAndCommitsIt) {
  const EditCase& c = GetParam();
  Start(HardDiskOrder(c.record));
  Context()->CurrentPageId = maint_form::LegacyHardDiskOrder;
  BuildLegacyOrderPage(maint_form::LegacyHardDiskOrder, Context());

  EFI_IFR_TYPE_VALUE value = {};
  value.u8 = static_cast<UINT8>(c.value);
  EditLegacyOrder(static_cast<EFI_QUESTION_ID>(maint_question::LegacyHardDiskOrder + c.position), Context(), &value);
  EXPECT_EQ(HardDiskPositions(3), c.page);
  EXPECT_EQ(Disabled(), c.disabled);
  EXPECT_EQ(+value.u8, c.value_after);
  EXPECT_EQ(std::memcmp(Context()->BmmOldData.LegacyHardDiskOrder, Context()->BmmData.LegacyHardDiskOrder, 3), 0);

  const Bytes boot_order = *Global(u"BootOrder");
  const std::uint64_t writes = Platform().Stats().nv_writes;
  Context()->PreviousPageId = maint_form::LegacyHardDiskOrder;
  EXPECT_EQ(CommitLegacyOrder(Context()), EFI_SUCCESS);
  EXPECT_EQ(Context()->CurrentLegacyType, 2);
  EXPECT_EQ(DevOrder(), HardDiskRecords(c.committed));
  EXPECT_EQ(*Global(u"BootOrder"), boot_order);
  EXPECT_EQ(Platform().Stats().nv_writes, writes + 2) << "LegacyDevOrder, then BootOrder written back as it was";
}

INSTANTIATE_TEST_SUITE_P(HardDisks, LegacyOrderEdit, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

// A LegacyDevOrder the hard disk page cannot use: no position question, and a commit
// that reports why and writes nothing.
struct RefusedCase {
  const char* name;
  const char* dev_order;  // hex; empty: no variable
  EFI_STATUS commit;
};

const RefusedCase kRefused[] = {
    {"no_variable", "", EFI_NOT_FOUND},
    {"no_hard_disk_record", "01 0400 0000 03 0200", EFI_NOT_FOUND},
    {"length_past_the_end", "01 0400 0000 02 0800 0100 0200", EFI_VOLUME_CORRUPTED},
    {"odd_length", "01 0400 0000 02 0500 0100 0200", EFI_VOLUME_CORRUPTED},
    {"zero_length", "01 0400 0000 02 0000 0100", EFI_VOLUME_CORRUPTED},
    {"length_without_room_for_itself", "02 0100", EFI_VOLUME_CORRUPTED},
    {"record_header_cut_short", "01 0400 0000 02 08", EFI_VOLUME_CORRUPTED},
    {"an_earlier_record_runs_past_the_end", "01 0a00 0000 02 0400 0100", EFI_VOLUME_CORRUPTED},
};

class LegacyOrderRefused : public LegacyOrder, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(LegacyOrderRefused, PageHasNoPositionsAndCommitWritesNothing) {
  const RefusedCase& c = GetParam();
  Start(c.dev_order);
  BuildLegacyOrderPage(maint_form::LegacyHardDiskOrder, Context());
  EXPECT_EQ(Page(maint_form::LegacyHardDiskOrder), kCommitTrailer);

  const std::vector<std::string> before = AllVariables();
  Context()->PreviousPageId = maint_form::LegacyHardDiskOrder;
  EXPECT_EQ(CommitLegacyOrder(Context()), c.commit);
  EXPECT_EQ(AllVariables(), before);
}

INSTANTIATE_TEST_SUITE_P(DevOrder, LegacyOrderRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
