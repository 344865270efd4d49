// The option pages read back from the installed MaintForms package: the delete pages'
// checkboxes (no legacy options on the boot page, at most 100), the order pages' ordered
// list (one legacy option per run of a device type), the boot-next choice with its
// default, and the driver description page; every stored question has the id 0x1200 +
// its BmmData offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "boot_manager/maintenance_pages/commits/boot_next_commit.h"
#include "boot_manager/maintenance_pages/commits/option_delete.h"
#include "boot_manager/maintenance_pages/commits/option_order_commit.h"
#include "boot_manager/maintenance_pages/commits/timeout_commit.h"
#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/pages/boot_next_page.h"
#include "boot_manager/maintenance_pages/pages/delete_pages.h"
#include "boot_manager/maintenance_pages/pages/driver_description_page.h"
#include "boot_manager/maintenance_pages/pages/order_page.h"
#include "boot_manager/maintenance_pages/pages/timeout_page.h"
#include "tests/maintenance_pages/option_menus_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using pages_testing::Option;

class OptionPages : public pages_testing::OptionMenusTest {
 protected:
  void ExpectQuestionIdRule(std::uint16_t form) {
    for (const auto& question : StoredQuestions(form))
      EXPECT_EQ(question.id, kBmmQuestionBase + question.offset) << "question at offset " << question.offset;
  }
};

const Lines kCommitTrailer = {"subtitle ' '", "action 0x110B 'Commit Changes and Exit' help ' ' flags 0x4",
                              "action 0x110C 'Discard Changes and Exit' help ' ' flags 0x4"};

Lines With(Lines lines, const Lines& tail) {
  lines.insert(lines.end(), tail.begin(), tail.end());
  return lines;
}

TEST_F(OptionPages, BootDeletePageOffersEveryOptionButLegacyOnes) {
  StartOptions({Option::Efi(0, u"Ubuntu"), Option::Legacy(1, u"HDD0", 2), Option::Efi(2, u"USB Stick"),
                Option::Efi(3, u"Off", /*active=*/false)},
               {0, 1, 2, 3});
  Context()->BmmData.OptionDelete[1] = 1;  // left over from another page
  BuildBootDeletePage(Context());
  Lines page = Page(maint_form::DeleteBootOption);
  EXPECT_EQ(page, With({"checkbox 0x159C 'Ubuntu' @924 help '" + HelpOf(0) + "'",
                        "checkbox 0x159E 'USB Stick' @926 help '" + HelpOf(2) + "'"},
                       kCommitTrailer));
  EXPECT_EQ(+Context()->BmmData.OptionDelete[1], 0) << "the legacy option's mark is cleared too";
  ExpectQuestionIdRule(maint_form::DeleteBootOption);
}

TEST_F(OptionPages, DriverDeletePageOffersEveryDriverOption) {
  StartOptions({}, {}, {Option::Efi(0, u"Net Driver"), Option::Efi(1, u"Off Driver", false)}, {1, 0});
  BuildDriverDeletePage(Context());
  Lines page = Page(maint_form::DeleteDriverOption);
  ASSERT_EQ(page.size(), 2 + kCommitTrailer.size());
  EXPECT_EQ(page[0].substr(0, 30), "checkbox 0x159C 'Off Driver' @");
  EXPECT_EQ(page[1].substr(0, 30), "checkbox 0x159D 'Net Driver' @");
}

TEST_F(OptionPages, PagesStopAtTheHundredthOption) {
  std::vector<Option> many;
  std::vector<std::uint16_t> order;
  for (std::uint16_t n = 0; n < 105; ++n) {
    many.push_back(Option::Efi(n, u"Option " + std::u16string(1, u'A' + n % 26)));
    order.push_back(n);
  }
  StartOptions(many, order);
  BuildBootDeletePage(Context());
  EXPECT_EQ(StoredQuestions(maint_form::DeleteBootOption).size(), 100u);
  EXPECT_EQ(StoredQuestions(maint_form::DeleteBootOption).back().id, maint_question::OptionDelete + 99);
  BuildOrderPage(&gBootOptionMenu, Context());
  Lines page = Page(maint_form::ChangeBootOrder);
  EXPECT_EQ(std::count_if(page.begin(), page.end(), [](const std::string& l) { return l.find("  option") == 0; }), 100);
  UINT32 last = 0;
  std::memcpy(&last, reinterpret_cast<const UINT8*>(&Context()->BmmData) + 524 + 99 * 4, 4);
  EXPECT_EQ(last, 100u);
  EXPECT_EQ(std::memcmp(Context()->BmmOldData.OptionOrder, Context()->BmmData.OptionOrder, 400), 0);
}

TEST_F(OptionPages, OrderPageOffersOneLegacyOptionPerRunOfADeviceType) {
  StartOptions({Option::Legacy(4, u"HDD0", 2), Option::Efi(0, u"Ubuntu"), Option::Legacy(5, u"HDD1", 2),
                Option::Legacy(6, u"CD0", 3), Option::Legacy(7, u"HDD2", 2), Option::Efi(1, u"Off", false)},
               {4, 0, 5, 6, 7, 1});
  BuildOrderPage(&gBootOptionMenu, Context());
  Lines page = Page(maint_form::ChangeBootOrder);
  EXPECT_EQ(page, With({"orderedlist 0x140C 'Change the order' @524 max 100 {", "  option 'HDD0' = 5 type 2",
                        "  option 'Ubuntu' = 1 type 2", "  option 'CD0' = 7 type 2", "  option 'HDD2' = 8 type 2", "}"},
                       kCommitTrailer));
  std::vector<UINT32> order(5);
  std::memcpy(order.data(), Context()->BmmData.OptionOrder, 5 * sizeof(UINT32));
  EXPECT_EQ(order, (std::vector<UINT32>{5, 1, 7, 8, 0}));
  EXPECT_EQ(std::memcmp(Context()->BmmOldData.OptionOrder, Context()->BmmData.OptionOrder, 400), 0);
  ExpectQuestionIdRule(maint_form::ChangeBootOrder);
}

TEST_F(OptionPages, EmptyMenusGiveOnlyTheActions) {
  StartOptions({}, {});
  BuildOrderPage(&gBootOptionMenu, Context());
  EXPECT_EQ(Page(maint_form::ChangeBootOrder), kCommitTrailer);
  BuildBootNextPage(Context());
  EXPECT_EQ(Page(maint_form::BootNext), kCommitTrailer);
  BuildOrderPage(&gDriverOptionMenu, Context());
  EXPECT_EQ(Page(maint_form::ChangeDriverOrder), kCommitTrailer);
}

TEST_F(OptionPages, BootNextPageDefaultsToTheTargetOrToNone) {
  StartOptions({Option::Efi(0, u"Ubuntu"), Option::Efi(3, u"USB Stick")}, {0, 3}, {}, {}, /*boot_next=*/3);
  BuildBootNextPage(Context());
  EXPECT_EQ(Page(maint_form::BootNext),
            With({"oneof 0x1202 'Boot Next Value' @2 help 'Next boot use this boot option' size 0x1 {",
                  "  option 'Ubuntu' = 0 type 1", "  option 'USB Stick' = 1 type 1 default",
                  "  option 'NONE' = 2 type 1", "}"},
                 kCommitTrailer));
  EXPECT_EQ(+Context()->BmmData.BootNext, 1);
  ExpectQuestionIdRule(maint_form::BootNext);

  StartOptions({Option::Efi(0, u"Ubuntu"), Option::Efi(3, u"USB Stick")}, {0, 3}, {}, {}, /*boot_next=*/9);
  BuildBootNextPage(Context());
  EXPECT_EQ(Page(maint_form::BootNext).at(3), "  option 'NONE' = 2 type 1 default");
  EXPECT_EQ(+Context()->BmmData.BootNext, 2);
}

TEST_F(OptionPages, DriverDescriptionPageStartsWithTheReconnectFlagOff) {
  StartOptions({}, {});
  Context()->BmmData.DriverAddReconnect = 1;
  BuildDriverDescriptionPage(Context());
  EXPECT_EQ(+Context()->BmmData.DriverAddReconnect, 0);
  EXPECT_EQ(+Context()->BmmData.Unused414, 1);
  EXPECT_EQ(Page(maint_form::DriverOptionDescription), With({"string 0x120E 'Input the description' @14 help ' ' 6..75",
                                                             "checkbox 0x139F 'Load Option Reconnect' @415",
                                                             "string 0x12D6 'Input Optional Data' @214 help ' ' 6..75"},
                                                            kCommitTrailer));
  ExpectQuestionIdRule(maint_form::DriverOptionDescription);
}

TEST_F(OptionPages, RebuildingEveryPageAndCommittingAgainHoldsNoMorePoolThanTheStringIds) {
  StartOptions({Option::Efi(0, u"Ubuntu"), Option::Legacy(1, u"HDD0", 2), Option::Efi(2, u"USB Stick")}, {0, 1, 2},
               {Option::Efi(0, u"Net Driver")}, {0}, 2);
  auto round = [&] {
    BuildBootDeletePage(Context());
    BuildDriverDeletePage(Context());
    BuildOrderPage(&gBootOptionMenu, Context());
    EXPECT_EQ(CommitBootOrder(Context()), EFI_SUCCESS);
    BuildOrderPage(&gDriverOptionMenu, Context());
    EXPECT_EQ(CommitDriverOrder(Context()), EFI_SUCCESS);
    BuildBootNextPage(Context());
    EXPECT_EQ(CommitBootNext(Context()), EFI_SUCCESS);
    BuildTimeoutPage(Context());
    EXPECT_EQ(CommitTimeout(Context()), EFI_SUCCESS);
    Context()->CurrentEntry = MenuEntryAt(&gBootOptionMenu, 0);
    BuildDriverDescriptionPage(Context());
    Context()->CurrentEntry = nullptr;
    EXPECT_EQ(DeleteMarkedBootOptions(), EFI_SUCCESS);
  };
  // Each menu rebuild takes new string id pool nodes, which the session frees at its end.
  auto held = [&] {
    std::uint64_t nodes = 0;
    for (std::size_t i = 0; i < kStringIdPoolCount; ++i) nodes += gStringIdPools[i].TotalNodes;
    return Platform().Boot().Memory().pool_bytes_in_use - nodes * sizeof(StringIdNode);
  };
  round();
  std::uint64_t before = held();
  for (int i = 0; i < 3; ++i) round();
  EXPECT_EQ(held(), before);
}

}  // namespace
