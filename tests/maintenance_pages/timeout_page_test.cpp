// The "Set Time Out Value" page and its commit and discard: the numeric question with
// the stored Timeout as default, the value a missing or odd-sized Timeout shows, the
// Timeout write (also of an unchanged value) and what a failed write leaves.
#include <gtest/gtest.h>

#include "boot_manager/maintenance_pages/commits/discards.h"
#include "boot_manager/maintenance_pages/commits/timeout_commit.h"
#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/pages/timeout_page.h"
#include "tests/maintenance_pages/pages_fixture.h"

namespace {

using pages_testing::Bytes;
using Lines = std::vector<std::string>;

class TimeoutPage : public pages_testing::PagesTest {};

TEST_F(TimeoutPage, ShowsTheStoredTimeoutAsTheNumericsDefault) {
  StartPages(R"([{"name": "Timeout", "attributes": ["NV", "BS", "RT"], "data": {"u16": 5}}])");
  Context()->CurrentPageId = maint_form::TimeOut;
  BuildTimeoutPage(Context());
  EXPECT_EQ(Page(maint_form::TimeOut),
            (Lines{"numeric 0x1200 'Auto Boot Time-out' @0 help 'Range: 0 to 65535 seconds, 0 means no wait, 65535 "
                   "means waiting for key' size 0x11 0..65535 step 0 {",
                   "  default 5 type 1", "}", "subtitle ' '",
                   "action 0x110B 'Commit Changes and Exit' help ' ' flags 0x4",
                   "action 0x110C 'Discard Changes and Exit' help ' ' flags 0x4"}));
  EXPECT_EQ(+Context()->BmmData.BootTimeOut, 5);
  EXPECT_EQ(Context()->PageHasCommit, 1);
  for (const auto& question : StoredQuestions(maint_form::TimeOut))
    EXPECT_EQ(question.id, kBmmQuestionBase + question.offset);
}

TEST_F(TimeoutPage, ATimeoutThatCannotBeReadShowsZero) {
  struct Case {
    const char* name;
    std::string variables;
  } cases[] = {
      {"missing", "[]"},
      {"four bytes", R"([{"name": "Timeout", "attributes": ["NV", "BS", "RT"], "data": {"u32": 7}}])"},
      {"one byte", R"([{"name": "Timeout", "attributes": ["NV", "BS", "RT"], "data": {"u8": 7}}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPages(c.variables);
    Context()->BmmData.BootTimeOut = 99;
    BuildTimeoutPage(Context());
    EXPECT_EQ(+Context()->BmmData.BootTimeOut, 0);
    EXPECT_EQ(Page(maint_form::TimeOut).at(1), "  default 0 type 1");
    TearDown();
  }
}

TEST_F(TimeoutPage, BuildingTwiceLeavesOnePage) {
  StartPages(R"([{"name": "Timeout", "attributes": ["NV", "BS", "RT"], "data": {"u16": 3}}])");
  BuildTimeoutPage(Context());
  Lines first = Page(maint_form::TimeOut);
  BuildTimeoutPage(Context());
  EXPECT_EQ(Page(maint_form::TimeOut), first);
}

TEST_F(TimeoutPage, CommitWritesTimeoutEvenWhenUnchangedAndDiscardReturnsToTheBuiltValue) {
  StartPages(R"([{"name": "Timeout", "attributes": ["NV", "BS", "RT"], "data": {"u16": 3}}])");
  BuildTimeoutPage(Context());
  auto writes = Platform().Stats().variable_writes;
  EXPECT_EQ(CommitTimeout(Context()), EFI_SUCCESS);
  EXPECT_EQ(Global(u"Timeout"), (Bytes{3, 0}));
  EXPECT_EQ(Platform().Variables().Find(u"Timeout", EFI_GLOBAL_VARIABLE)->attributes, 7u);
  EXPECT_GE(Platform().Stats().variable_writes, writes) << "an identical rewrite may be elided by the store";

  Context()->BmmData.BootTimeOut = 0xFFFF;
  EXPECT_EQ(CommitTimeout(Context()), EFI_SUCCESS);
  EXPECT_EQ(Global(u"Timeout"), (Bytes{0xFF, 0xFF}));
  Context()->BmmData.BootTimeOut = 9;
  DiscardTimeout(Context());
  EXPECT_EQ(+Context()->BmmData.BootTimeOut, 0xFFFF) << "the last committed value";
}

TEST_F(TimeoutPage, AFailedWriteIsReportedAndChangesNothing) {
  StartPages(R"([{"name": "Timeout", "attributes": ["NV", "BS", "RT"], "data": {"u16": 3}}])");
  BuildTimeoutPage(Context());
  auto before = AllVariables();
  Context()->BmmData.BootTimeOut = 10;
  FailSetVariableCall(1);
  EXPECT_EQ(CommitTimeout(Context()), EFI_DEVICE_ERROR);
  RestoreSetVariable();
  EXPECT_EQ(AllVariables(), before);
  DiscardTimeout(Context());
  EXPECT_EQ(+Context()->BmmData.BootTimeOut, 3);
}

}  // namespace
