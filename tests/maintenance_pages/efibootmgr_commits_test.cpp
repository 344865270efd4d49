// What the commits write is what an operating system's tools read: the order, BootNext
// and time-out pages committed over a state folder, listed by efibootmgr -v.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "boot_manager/maintenance_pages/commits/boot_next_commit.h"
#include "boot_manager/maintenance_pages/commits/option_order_commit.h"
#include "boot_manager/maintenance_pages/commits/timeout_commit.h"
#include "boot_manager/maintenance_pages/pages/boot_next_page.h"
#include "boot_manager/maintenance_pages/pages/order_page.h"
#include "boot_manager/maintenance_pages/pages/timeout_page.h"
#include "tests/load_options/efibootmgr_listing.h"
#include "tests/maintenance_pages/option_menus_fixture.h"

namespace {

namespace fs = std::filesystem;
using pages_testing::Option;

using efibootmgr_testing::Efibootmgr;
using efibootmgr_testing::LineOf;

class EfibootmgrCommits : public pages_testing::OptionMenusTest {
 protected:
  void SetUp() override {
    if (!efibootmgr_testing::EfibootmgrInstalled()) GTEST_SKIP() << "efibootmgr is not installed";
    state_ = fs::path(::testing::TempDir()) / ("pages_commits_" + std::to_string(::getpid()));
    fs::remove_all(state_);
    fs::create_directories(state_);
  }
  void TearDown() override {
    OptionMenusTest::TearDown();
    fs::remove_all(state_);
  }
  fs::path state_;
};

TEST_F(EfibootmgrCommits, TheUsbStickFirstATimeOutOf5AndABootNext) {
  StartPages(R"([{"name": "Timeout", "attributes": ["NV", "BS", "RT"], "data": {"u16": 2}}])", state_);
  for (const Option& o :
       {Option::Efi(0, u"Ubuntu"), Option::Efi(1, u"Windows Boot Manager"), Option::Efi(3, u"USB Stick")})
    SetGlobal(Name(u"Boot", o.number), load_options_test::OptionBytes(o.attributes, o.description, o.path));
  SetGlobal(u"BootOrder", pages_testing::U16s({0, 1, 3}));
  OpenMenus();

  BuildOrderPage(&gBootOptionMenu, Context());
  UINT32 page[3] = {4, 1, 2};
  std::memcpy(Context()->BmmData.OptionOrder, page, sizeof page);
  ASSERT_EQ(CommitBootOrder(Context()), EFI_SUCCESS);

  BuildBootNextPage(Context());
  Context()->BmmData.BootNext = 2;  // Windows Boot Manager, third in the new order
  ASSERT_EQ(CommitBootNext(Context()), EFI_SUCCESS);

  BuildTimeoutPage(Context());
  Context()->BmmData.BootTimeOut = 5;
  ASSERT_EQ(CommitTimeout(Context()), EFI_SUCCESS);

  std::string listing = Efibootmgr(state_);
  EXPECT_EQ(LineOf(listing, "BootNext"), "BootNext: 0001") << listing;
  EXPECT_EQ(LineOf(listing, "Timeout"), "Timeout: 5 seconds") << listing;
  EXPECT_EQ(LineOf(listing, "BootOrder"), "BootOrder: 0003,0000,0001") << listing;
  EXPECT_EQ(LineOf(listing, "Boot0003").substr(0, 19), "Boot0003* USB Stick") << listing;
}

}  // namespace
