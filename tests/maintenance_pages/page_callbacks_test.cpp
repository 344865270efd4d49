// The option pages as the forms browser drives them through BmmCallback: opening a page
// builds it, "Commit Changes and Exit" writes the variables of the page the user came
// from and lets the browser leave, a failing commit keeps it on the page with every
// variable as it was, and "Discard Changes and Exit" writes nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/menus/menu_builders.h"
#include "tests/maintenance_pages/option_menus_fixture.h"

namespace {

using pages_testing::Option;
using pages_testing::U16s;

class PageCallbacks : public pages_testing::OptionMenusTest {
 protected:
  void Start() {
    StartOptions({Option::Efi(0, u"Ubuntu"), Option::Efi(1, u"Windows Boot Manager"), Option::Efi(3, u"USB Stick")},
                 {0, 1, 3});
    work_ = {};
    Context()->WorkLoadContext = &work_;
    BuildDriverHandleMenu(Context());
  }
  void TearDown() override {
    if (gMaintenanceContext != nullptr) Context()->WorkLoadContext = nullptr;
    FreeMenu(&gDriverHandleMenu);
    OptionMenusTest::TearDown();
  }
  EFI_STATUS Call(EFI_BROWSER_ACTION action, EFI_QUESTION_ID id) {
    EFI_IFR_TYPE_VALUE value = {};
    const EFI_HII_CONFIG_ACCESS_PROTOCOL* bmm = &Context()->BmmConfigAccess;
    return bmm->Callback(bmm, action, id, EFI_IFR_TYPE_ACTION, &value, &request_);
  }
  // A press of a page's button: CHANGING, then CHANGED.
  EFI_STATUS Press(EFI_QUESTION_ID id) {
    request_ = EFI_BROWSER_ACTION_REQUEST_NONE;
    EFI_STATUS status = Call(EFI_BROWSER_ACTION_CHANGING, id);
    return EFI_ERROR(status) ? status : Call(EFI_BROWSER_ACTION_CHANGED, id);
  }
  void Open(EFI_QUESTION_ID page) { ASSERT_EQ(Call(EFI_BROWSER_ACTION_CHANGING, page), EFI_SUCCESS); }
  void SetPageOrder(std::vector<UINT32> page) {
    page.resize(100, 0);
    std::memcpy(Context()->BmmData.OptionOrder, page.data(), 400);
  }

  LoadOptionContext work_ = {};
  EFI_BROWSER_ACTION_REQUEST request_ = EFI_BROWSER_ACTION_REQUEST_NONE;
};

TEST_F(PageCallbacks, CommitsWriteThePageTheUserCameFrom) {
  Start();
  Open(maint_form::ChangeBootOrder);
  EXPECT_EQ(Page(maint_form::ChangeBootOrder).at(0), "orderedlist 0x140C 'Change the order' @524 max 100 {");
  SetPageOrder({4, 1, 2});
  ASSERT_EQ(Press(maint_question::CommitChanges), EFI_SUCCESS);
  EXPECT_EQ(request_, EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT);
  EXPECT_EQ(Global(u"BootOrder"), U16s({3, 0, 1}));

  Open(maint_form::DeleteBootOption);
  Context()->BmmData.OptionDelete[2] = 1;  // Windows Boot Manager, third in the new order
  ASSERT_EQ(Press(maint_question::CommitChanges), EFI_SUCCESS);
  EXPECT_FALSE(Global(u"Boot0001"));
  EXPECT_EQ(Global(u"BootOrder"), U16s({3, 0}));

  Open(maint_form::BootNext);
  EXPECT_EQ(Page(maint_form::BootNext).size(), 8u) << "two options, NONE, the scope's end and the trailer";
  Context()->BmmData.BootNext = 0;
  ASSERT_EQ(Press(maint_question::CommitChanges), EFI_SUCCESS);
  EXPECT_EQ(Global(u"BootNext"), U16s({3}));

  // A driver option for the first driver handle, reconnecting.
  Open(maint_form::AddDriverOptionHandle);
  Open(maint_question::DriverHandleBase);
  EXPECT_EQ(Context()->CurrentPageId, maint_form::DriverOptionDescription);
  EXPECT_EQ(Page(maint_form::DriverOptionDescription).at(1),
            "string 0x120E 'Input the description' @14 help ' ' 6..75");
  std::memcpy(Context()->BmmData.DriverAddDescription, u"Storage driver", 30);
  Context()->BmmData.DriverAddReconnect = 1;
  ASSERT_EQ(Press(maint_question::CommitChanges), EFI_SUCCESS);
  auto driver = Global(u"Driver0000");
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->at(0), 3) << "LOAD_OPTION_ACTIVE | LOAD_OPTION_FORCE_RECONNECT";
  EXPECT_EQ(Global(u"DriverOrder"), U16s({0}));
  EXPECT_EQ(gDriverOptionMenu.Count, 1u);
  EXPECT_NE(MenuEntryAt(&gDriverOptionMenu, 0)->DisplayStringId, 0);
}

TEST_F(PageCallbacks, AFailingCommitKeepsTheBrowserOnThePage) {
  Start();
  for (EFI_QUESTION_ID page :
       {maint_form::DeleteBootOption, maint_form::ChangeBootOrder, maint_form::BootNext, maint_form::TimeOut}) {
    SCOPED_TRACE(page);
    Open(page);
    SetPageOrder({4, 2, 1});
    Context()->BmmData.OptionDelete[0] = 1;
    Context()->BmmData.BootNext = 1;
    auto before = AllVariables();
    FailSetVariableCall(1);
    EXPECT_EQ(Press(maint_question::CommitChanges), EFI_DEVICE_ERROR);
    RestoreSetVariable();
    EXPECT_EQ(request_, EFI_BROWSER_ACTION_REQUEST_NONE);
    EXPECT_EQ(AllVariables(), before);
  }
}

TEST_F(PageCallbacks, DiscardWritesNothing) {
  Start();
  for (EFI_QUESTION_ID page :
       {maint_form::DeleteBootOption, maint_form::ChangeBootOrder, maint_form::DeleteDriverOption,
        maint_form::ChangeDriverOrder, maint_form::BootNext, maint_form::TimeOut}) {
    SCOPED_TRACE(page);
    Open(page);
    SetPageOrder({4, 2, 1});
    Context()->BmmData.OptionDelete[0] = 1;
    Context()->BmmData.BootNext = 1;
    Context()->BmmData.BootTimeOut = 77;
    auto before = AllVariables();
    std::uint64_t writes = Platform().Stats().variable_writes;
    ASSERT_EQ(Press(maint_question::DiscardChanges), EFI_SUCCESS);
    EXPECT_EQ(request_, EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT);
    EXPECT_EQ(AllVariables(), before);
    EXPECT_EQ(Platform().Stats().variable_writes, writes);
  }
  EXPECT_EQ(+Context()->BmmData.BootTimeOut, 0) << "the time-out page's value again";
}

}  // namespace
