// The configuration access of MaintForms and ExplorerForms: BmmData handed out as one
// block, routed configuration accepted for the two varstores only, bad input from the
// browser answered with its status and changing nothing, the page tracking, and the
// commit and discard of the page the user came from.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "boot_manager/maintenance_pages/config_access/config_access.h"
#include "boot_manager/maintenance_pages/config_access/page_actions.h"
#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/menus/menu_builders.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "sim/hii/database/hii_database_device.h"
#include "support/hii/config_strings.h"
#include "support/memory/pool.h"
#include "tests/load_options/option_bytes.h"
#include "tests/maintenance_pages/menu_listing.h"
#include "tests/maintenance_pages/pages_fixture.h"
#include "uefi/protocols/hii_config_routing.h"

namespace {

using pages_testing::Bytes;
using pages_testing::Narrow;

// Widens char by char without decoding, so the text has to be ASCII; the configuration strings
// built here are keywords and hex digits.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// SetUp hands a test a running session with Timeout stored as 3. The helpers fetch Context() anew
// on each call, so they show the state the calls before them left.
class ConfigAccess : public pages_testing::PagesTest {
 protected:
  void SetUp() override {
    StartPages(R"([{"name": "Timeout", "attributes": ["NV", "BS", "RT"], "data": {"u16": 3}}])");
    // A fatal failure here makes gtest skip the test body but not TearDown, so EndSession is also
    // reached after a session that failed to start.
    ASSERT_EQ(StartSession(), EFI_SUCCESS);
  }
  void TearDown() override {
    // The session is closed before the base class tears down, while what StartPages set up is
    // still in place.
    EndSession();
    PagesTest::TearDown();
  }
  // Gives the address of the protocol inside the context, not a copy. The address matters: a
  // byte-for-byte copy is refused in the bad input cases.
  const EFI_HII_CONFIG_ACCESS_PROTOCOL* Bmm() { return &Context()->BmmConfigAccess; }
  const EFI_HII_CONFIG_ACCESS_PROTOCOL* Fe() { return &Context()->FeConfigAccess; }
  std::string BmmHeader() {
    // The header string is pool memory. Narrow has copied it into the returned std::string before
    // PoolPtr frees it on return.
    PoolPtr<CHAR16> header(BuildConfigHeader(&kMaintFormsGuid, kBmmDataName, Context()->BmmDriverHandle));
    return Narrow(header.Get());
  }
  std::string FeHeader() {
    PoolPtr<CHAR16> header(BuildConfigHeader(&kExplorerFormsGuid, kFeDataName, Context()->FeDriverHandle));
    return Narrow(header.Get());
  }
  EFI_STATUS Call(EFI_BROWSER_ACTION action, EFI_QUESTION_ID id, EFI_BROWSER_ACTION_REQUEST* request) {
    // The value lives for this one call, so anything the callback writes into it is dropped; the
    // tests look at the status, the request and the context instead.
    EFI_IFR_TYPE_VALUE value = {};
    return Bmm()->Callback(Bmm(), action, id, EFI_IFR_TYPE_ACTION, &value, request);
  }
  // A press of a page's button: CHANGING, then CHANGED.
  EFI_STATUS Press(EFI_QUESTION_ID id, EFI_BROWSER_ACTION_REQUEST* request) {
    // The CHANGING has to come first: it moves the tracked page to Main and keeps the page being
    // left as the previous one, which is the page a commit or discard works on. A refused CHANGING
    // is returned and no CHANGED follows.
    EFI_STATUS status = Call(EFI_BROWSER_ACTION_CHANGING, id, request);
    return EFI_ERROR(status) ? status : Call(EFI_BROWSER_ACTION_CHANGED, id, request);
  }
  Bytes Data() {
    // Takes a raw copy, so later writes to the context do not reach it and a comparison of two
    // copies covers the block to its last byte.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&Context()->BmmData);
    return Bytes(bytes, bytes + sizeof(BmmData));
  }
};

// WIDTH 0x61C is 1564, the size of the block in bytes, so VALUE runs to 3128 hex digits. A change
// to the size of BmmData changes the width expected here.
TEST_F(ConfigAccess, ExtractConfigHandsOutTheWholeBmmDataBlock) {
  // BootTimeOut lies at offset 0, so the block begins with the bytes 34 12. Written as one number
  // with the lowest byte last, the text must end in 1234.
  Context()->BmmData.BootTimeOut = 0x1234;
  CHAR16* progress = nullptr;
  CHAR16* results = nullptr;
  ASSERT_EQ(Bmm()->ExtractConfig(Bmm(), nullptr, &progress, &results), EFI_SUCCESS);
  // The same results variable is passed to the next call, so each returned string gets an owner of
  // its own before the pointer is overwritten.
  PoolPtr<CHAR16> owner(results);
  std::string text = Narrow(results);
  EXPECT_EQ(text.rfind(BmmHeader() + "&OFFSET=0&WIDTH=000000000000061C&VALUE=", 0), 0u) << text;
  // VALUE is the block as one number, its last byte first.
  EXPECT_EQ(text.substr(text.size() - 4), "1234");
  EXPECT_EQ(progress, nullptr);

  // A header alone asks for everything too; Progress then stands at its end.
  std::u16string header = Wide(BmmHeader());
  ASSERT_EQ(Bmm()->ExtractConfig(Bmm(), header.c_str(), &progress, &results), EFI_SUCCESS);
  PoolPtr<CHAR16> owner2(results);
  EXPECT_EQ(Narrow(results), text);
  // Progress points into the caller's request, at its terminating null, which says that the whole
  // request was taken. The header string therefore has to outlive this check.
  EXPECT_EQ(progress, header.c_str() + header.size());

  // A request naming its own block gets exactly what the routing's BlockToConfig gives.
  std::u16string request = Wide(BmmHeader() + "&OFFSET=0&WIDTH=2");
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = gHii.ConfigRouting;
  CHAR16* expected_progress = nullptr;
  CHAR16* expected = nullptr;
  // The status and text to expect are taken from the routing protocol itself, so the test holds
  // the two to the same answer, Progress included, without writing that answer down.
  EFI_STATUS expected_status =
      routing->BlockToConfig(routing, request.c_str(), reinterpret_cast<UINT8*>(&Context()->BmmData), sizeof(BmmData),
                             &expected, &expected_progress);
  PoolPtr<CHAR16> owner3(expected);
  ASSERT_EQ(Bmm()->ExtractConfig(Bmm(), request.c_str(), &progress, &results), expected_status);
  PoolPtr<CHAR16> owner4(results);
  EXPECT_EQ(Narrow(results), Narrow(expected));
  EXPECT_EQ(progress, expected_progress);
}

TEST_F(ConfigAccess, BadInputGetsItsStatusAndChangesNothing) {
  const std::u16string foreign = u"GUID=00112233445566778899aabbccddeeff&NAME=0042006d006d0044006100740061&PATH=00";
  // Keeps the real header up to &NAME=, and so the right formset GUID, and replaces what follows.
  // It must be refused although the GUID alone would match.
  const std::u16string other_name =
      Wide(BmmHeader().substr(0, BmmHeader().find("&NAME=")) + "&NAME=0046006500440061007400610041&PATH=00");
  // The VALUE differs from the 3 put into BootTimeOut below, so storing it would show up in the
  // comparison of Data().
  const std::u16string bmm = Wide(BmmHeader() + "&OFFSET=0&WIDTH=2&VALUE=0900");
  Context()->BmmData.BootTimeOut = 3;
  const Bytes data = Data();
  const auto variables = AllVariables();
  // Holds the same function pointers at another address, so a call through it reaches the real
  // code with a This that is not the installed protocol.
  EFI_HII_CONFIG_ACCESS_PROTOCOL stranger = Context()->BmmConfigAccess;
  CHAR16* progress = nullptr;
  CHAR16* results = nullptr;
  EFI_IFR_TYPE_VALUE value = {};
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;

  // The calls are lambdas over shared locals and run in the loop below, not while the table is
  // built. That lets the loop reset results before a call and check it afterwards.
  struct Case {
    const char* name;
    EFI_STATUS status;
    std::function<EFI_STATUS()> call;
  } cases[] = {
      {"extract without Progress", EFI_INVALID_PARAMETER,
       [&] { return Bmm()->ExtractConfig(Bmm(), nullptr, nullptr, &results); }},
      {"extract without Results", EFI_INVALID_PARAMETER,
       [&] { return Bmm()->ExtractConfig(Bmm(), nullptr, &progress, nullptr); }},
      {"extract through a protocol not installed", EFI_INVALID_PARAMETER,
       [&] { return stranger.ExtractConfig(&stranger, nullptr, &progress, &results); }},
      {"extract for another formset", EFI_NOT_FOUND,
       [&] { return Bmm()->ExtractConfig(Bmm(), foreign.c_str(), &progress, &results); }},
      {"extract for another varstore name", EFI_NOT_FOUND,
       [&] { return Bmm()->ExtractConfig(Bmm(), other_name.c_str(), &progress, &results); }},
      {"explorer extract without Results", EFI_INVALID_PARAMETER,
       [&] { return Fe()->ExtractConfig(Fe(), nullptr, &progress, nullptr); }},
      {"explorer extract", EFI_NOT_FOUND, [&] { return Fe()->ExtractConfig(Fe(), bmm.c_str(), &progress, &results); }},
      {"route without Configuration", EFI_INVALID_PARAMETER,
       [&] { return Bmm()->RouteConfig(Bmm(), nullptr, &progress); }},
      {"route without Progress", EFI_INVALID_PARAMETER,
       [&] { return Bmm()->RouteConfig(Bmm(), bmm.c_str(), nullptr); }},
      {"route for another formset", EFI_NOT_FOUND,
       [&] { return Bmm()->RouteConfig(Bmm(), foreign.c_str(), &progress); }},
      {"callback on form open", EFI_UNSUPPORTED,
       [&] { return Bmm()->Callback(Bmm(), EFI_BROWSER_ACTION_FORM_OPEN, maint_form::TimeOut, 0, &value, &request); }},
      {"callback on retrieve", EFI_UNSUPPORTED,
       [&] { return Bmm()->Callback(Bmm(), EFI_BROWSER_ACTION_RETRIEVE, maint_form::TimeOut, 0, &value, &request); }},
      {"callback without Value", EFI_INVALID_PARAMETER,
       [&] {
         // CommitChanges is chosen because a complete call would set the request to submit and
         // exit. A missing Value must be noticed before that, which the loop sees as a request
         // still at NONE.
         return Bmm()->Callback(Bmm(), EFI_BROWSER_ACTION_CHANGED, maint_question::CommitChanges, 0, nullptr, &request);
       }},
      {"callback without ActionRequest", EFI_INVALID_PARAMETER,
       [&] {
         return Bmm()->Callback(Bmm(), EFI_BROWSER_ACTION_CHANGED, maint_question::CommitChanges, 0, &value, nullptr);
       }},
      {"callback through a protocol not installed", EFI_INVALID_PARAMETER,
       [&] {
         return stranger.Callback(&stranger, EFI_BROWSER_ACTION_CHANGED, maint_question::CommitChanges, 0, &value,
                                  &request);
       }},
      {"an unknown question", EFI_SUCCESS,
       [&] {
         return Bmm()->Callback(Bmm(), EFI_BROWSER_ACTION_CHANGED, maint_question::DriverHandleBase + 0xFFF, 0, &value,
                                &request);
       }},
      {"a driver handle past the menu", EFI_SUCCESS,
       [&] {
         // CHANGING is the action that opens the description page for a driver handle in the menu.
         // An index of 0xFFF is past the menu, and the call succeeds without touching BmmData.
         return Bmm()->Callback(Bmm(), EFI_BROWSER_ACTION_CHANGING, maint_question::DriverHandleBase + 0xFFF, 0, &value,
                                &request);
       }},
      {"a terminal past the menu", EFI_SUCCESS,
       [&] {
         return Bmm()->Callback(Bmm(), EFI_BROWSER_ACTION_CHANGING, maint_question::TerminalBase + 0xFFF, 0, &value,
                                &request);
       }},
      {"a file entry", EFI_SUCCESS,
       [&] {
         return Bmm()->Callback(Bmm(), EFI_BROWSER_ACTION_CHANGING, explorer_question::EntryBase, 0, &value, &request);
       }},
  };
  // The snapshots were taken once, before the first case, so a case that changes something also
  // fails the cases after it; the first failing trace names the culprit.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each call, so a pointer found afterwards comes from this case. A refused
    // extract must leave no string behind for the caller to free.
    results = nullptr;
    EXPECT_EQ(c.call(), c.status);
    EXPECT_EQ(results, nullptr);
    EXPECT_EQ(request, EFI_BROWSER_ACTION_REQUEST_NONE);
    EXPECT_EQ(Data(), data);
    EXPECT_EQ(AllVariables(), variables);
  }

  // Routed configuration for either varstore is taken and not stored.
  for (const std::u16string& configuration : {bmm, Wide(FeHeader() + "&OFFSET=0&WIDTH=2&VALUE=4100")}) {
    // Both strings go through the Bmm protocol, also the one that names the explorer's varstore.
    // Progress at the terminating null reports the whole string as consumed.
    EXPECT_EQ(Bmm()->RouteConfig(Bmm(), configuration.c_str(), &progress), EFI_SUCCESS);
    EXPECT_EQ(progress, configuration.c_str() + configuration.size());
  }
  EXPECT_EQ(Data(), data);
  EXPECT_EQ(AllVariables(), variables);
}

TEST_F(ConfigAccess, PagesAreTrackedByTheChangingQuestion) {
  // The two pages are the state after the step. The steps share one session, so a row depends on
  // the rows above it: moving or removing one changes what later rows must expect.
  struct Step {
    EFI_QUESTION_ID question;
    EFI_FORM_ID current;
    EFI_FORM_ID previous;
  } steps[] = {
      {maint_form::BootOptions, maint_form::BootOptions, maint_form::Main},                   // "Boot Options"
      {maint_form::DeleteBootOption, maint_form::DeleteBootOption, maint_form::BootOptions},  // "Delete Boot Option"
      {maint_question::DiscardChanges, maint_form::Main, maint_form::DeleteBootOption},       // its discard
      {maint_form::TimeOut, maint_form::TimeOut, maint_form::Main},
      {0x10FF, maint_form::TimeOut, maint_form::Main},            // 0x10FF and above: no page of its own
      {kBmmQuestionBase, maint_form::TimeOut, maint_form::Main},  // a stored question of the page
      {0x0000, maint_form::TimeOut, maint_form::Main},
      {maint_question::CommitChanges, maint_form::Main, maint_form::TimeOut},  // its commit
      {maint_form::AddDriverOptionHandle, maint_form::AddDriverOptionHandle, maint_form::Main},
      {maint_question::DriverHandleBase + 3, maint_form::DriverOptionDescription,
       maint_form::AddDriverOptionHandle},  // a driver handle
      {maint_question::TerminalBase + 1, maint_form::ComSettings,
       maint_form::DriverOptionDescription},  // a serial terminal
      {explorer_question::EntryBase + 1, maint_form::ComSettings,
       maint_form::DriverOptionDescription},  // a file explorer entry
  };
  // When a step changes the page, the old current page becomes the previous one. After TimeOut is
  // opened from Main, the id 0x10FF leaves both as they are, and CommitChanges then gives Main
  // with TimeOut as previous.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.question);
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    ASSERT_EQ(Call(EFI_BROWSER_ACTION_CHANGING, step.question, &request), EFI_SUCCESS);
    EXPECT_EQ(Context()->CurrentPageId, step.current);
    EXPECT_EQ(Context()->PreviousPageId, step.previous);
  }
}

TEST_F(ConfigAccess, CommitAndDiscardActOnThePageTheUserCameFrom) {
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  ASSERT_EQ(Call(EFI_BROWSER_ACTION_CHANGING, maint_form::TimeOut, &request), EFI_SUCCESS);
  // Opening the page reads the time-out from the variable seeded in SetUp.
  EXPECT_EQ(+Context()->BmmData.BootTimeOut, 3);

  // Discard: BmmData gets the page's value back, no variable is written.
  Context()->BmmData.BootTimeOut = 9;
  // Taken after BmmData was changed to 9, so the comparison shows that neither the edit nor the
  // discard reached a variable.
  auto variables = AllVariables();
  ASSERT_EQ(Press(maint_question::DiscardChanges, &request), EFI_SUCCESS);
  EXPECT_EQ(request, EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT);
  EXPECT_EQ(+Context()->BmmData.BootTimeOut, 3);
  EXPECT_EQ(AllVariables(), variables);

  // Commit: Timeout written, also when it did not change.
  for (UINT16 timeout : {UINT16{5}, UINT16{5}}) {
    request = EFI_BROWSER_ACTION_REQUEST_NONE;
    // The page is opened again in each round because the commit before it moved the tracked page
    // back to Main.
    ASSERT_EQ(Call(EFI_BROWSER_ACTION_CHANGING, maint_form::TimeOut, &request), EFI_SUCCESS);
    Context()->BmmData.BootTimeOut = timeout;
    // The second round stores the same 5, which the variable's bytes cannot show. The write
    // counter can: it has to rise by exactly one between here and the end of the press.
    std::uint64_t writes = Platform().Stats().variable_writes;
    ASSERT_EQ(Press(maint_question::CommitChanges, &request), EFI_SUCCESS);
    EXPECT_EQ(request, EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT);
    EXPECT_EQ(*Global(u"Timeout"), (Bytes{5, 0}));
    EXPECT_EQ(Platform().Stats().variable_writes, writes + 1);
  }

  // A page without variables of its own commits nothing and leaves.
  request = EFI_BROWSER_ACTION_REQUEST_NONE;
  variables = AllVariables();
  // This page offers handles to pick and has nothing of its own to store, yet the commit must
  // still ask the browser to leave the form.
  ASSERT_EQ(Call(EFI_BROWSER_ACTION_CHANGING, maint_form::AddDriverOptionHandle, &request), EFI_SUCCESS);
  ASSERT_EQ(Press(maint_question::CommitChanges, &request), EFI_SUCCESS);
  EXPECT_EQ(request, EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT);
  EXPECT_EQ(AllVariables(), variables);
}

}  // namespace

namespace {

// Every question a page builds that stores into BmmData has the id 0x1200 + its offset.
TEST_F(ConfigAccess, EveryDynamicQuestionIsNumberedByItsBmmDataOffset) {
  // The session's menus rebuilt from options and a handle set now.
  const Bytes path = device_paths_test::Path({device_paths_test::Node(MEDIA_DEVICE_PATH, 0x07, Bytes(16, 0xA5))});
  for (const char16_t* name : {u"Boot0000", u"Boot0001", u"Boot0002", u"Driver0000", u"Driver0001"})
    SetGlobal(name, load_options_test::OptionBytes(1, name, path));
  // BootOrder names the three boot options set above, which is the count the boot option menu is
  // held to below.
  SetGlobal(u"BootOrder", load_options_test::U16List({0, 1, 2}));
  SetGlobal(u"DriverOrder", load_options_test::U16List({1, 0}));
  // The handle keeps being used after this statement, so the bytes are static and stay valid
  // beyond the test body, into TearDown.
  static const UINT8 kHandlePath[] = {0x01, 0x01, 0x06, 0x00, 0x00, 0x01, 0x7F, 0xFF, 0x04, 0x00};
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(Platform().Boot().InstallProtocol(&handle, EFI_DEVICE_PATH_PROTOCOL_GUID, const_cast<UINT8*>(kHandlePath)),
            EFI_SUCCESS);
  // SetUp started the session before these variables and the handle existed, so its menus do not
  // know them and are built again here.
  ASSERT_EQ(BuildBootOptionMenu(Context()), EFI_SUCCESS);
  ASSERT_EQ(BuildDriverOptionMenu(Context()), EFI_SUCCESS);
  FreeMenu(&gDriverHandleMenu);
  ASSERT_EQ(BuildDriverHandleMenu(Context()), EFI_SUCCESS);
  AssignMenuStrings(Context()->BmmHiiHandle, &gDriverHandleMenu);
  ASSERT_EQ(gBootOptionMenu.Count, 3u);
  // Without an entry the last row of the table, the first driver handle, would have no description
  // page to open.
  ASSERT_GT(gDriverHandleMenu.Count, 0u);

  // Question and form are the same id for the pages opened directly. The last row differs:
  // pressing the first driver handle opens the description form.
  struct Opened {
    EFI_QUESTION_ID question;
    EFI_FORM_ID form;
  } pages[] = {{maint_form::DeleteBootOption, maint_form::DeleteBootOption},
               {maint_form::ChangeBootOrder, maint_form::ChangeBootOrder},
               {maint_form::DeleteDriverOption, maint_form::DeleteDriverOption},
               {maint_form::ChangeDriverOrder, maint_form::ChangeDriverOrder},
               {maint_form::BootNext, maint_form::BootNext},
               {maint_form::TimeOut, maint_form::TimeOut},
               {maint_form::AddDriverOptionHandle, maint_form::AddDriverOptionHandle},
               {maint_question::DriverHandleBase, maint_form::DriverOptionDescription}};
  std::size_t stored = 0;
  for (const Opened& page : pages) {
    SCOPED_TRACE(page.question);
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    // The CHANGING callback builds the page, so the listing and the stored questions can be read
    // straight after it.
    ASSERT_EQ(Call(EFI_BROWSER_ACTION_CHANGING, page.question, &request), EFI_SUCCESS);
    EXPECT_FALSE(Page(page.form).empty());
    // A page without stored questions would pass this loop unseen, hence the count kept in stored
    // and checked at the end.
    for (const auto& question : StoredQuestions(page.form)) {
      EXPECT_EQ(question.id, kBmmQuestionBase + question.offset);
      ++stored;
    }
  }
  // Three delete marks, two more, two orders, boot-next, time-out, three description questions.
  EXPECT_GE(stored, 12u);
}

}  // namespace
