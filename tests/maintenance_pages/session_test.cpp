// The boot maintenance session: the load-file entry (controllers connected once per boot,
// enumeration and menus on every start, the explorer shown with SendForm, a reset
// request recorded and never performed, EFI_NOT_FOUND always), the legacy order gotos,
// a start without the pieces it needs, a hundred sessions and a long session of
// hundreds of page opens and commits without pool growth.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot_manager/core/driver_state.h"
#include "boot_manager/entry/load_file_handle.h"
#include "boot_manager/maintenance_pages/config_access/config_access.h"
#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "tests/load_options/option_bytes.h"
#include "tests/maintenance_pages/menu_listing.h"
#include "tests/maintenance_pages/pages_fixture.h"
#include "uefi/protocols/form_browser2.h"
#include "uefi/protocols/legacy_bios.h"

namespace {

using pages_testing::Bytes;
using pages_testing::Entries;

const char kTwoOptions[] =
    R"([{"name": "Boot0000", "attributes": ["NV", "BS", "RT"], "data": {"load_option": {"attributes": 1,
         "description": "Shell", "device_path": [{"node": "fv", "guid": "7cb8bdc9-f8eb-4f34-aaea-3ee4af6516a1"},
         {"node": "fv_file", "guid": "7c04a583-9e3e-4f1c-ad65-e05268d0b4d1"}]}}},
        {"name": "Boot0001", "attributes": ["NV", "BS", "RT"], "data": {"load_option": {"attributes": 0,
         "description": "Off", "device_path": [{"node": "fv", "guid": "7cb8bdc9-f8eb-4f34-aaea-3ee4af6516a1"}]}}},
        {"name": "BootOrder", "attributes": ["NV", "BS", "RT"], "data": {"u16": [0, 1]}},
        {"name": "Timeout", "attributes": ["NV", "BS", "RT"], "data": {"u16": 3}}])";

class Session : public pages_testing::PagesTest {
 protected:
  void TearDown() override {
    EndSession();
    PagesTest::TearDown();
  }
  std::uint64_t Calls(const std::string& service) { return Platform().Stats().calls[service]; }
  EFI_STATUS LoadFile() {
    UINTN size = 0;
    return MaintenanceLoadFile(nullptr, nullptr, FALSE, &size, nullptr);
  }
  // The opcodes of form 0x1014 between label 0x1016 and the end label, as question ids.
  std::vector<std::uint16_t> LegacyOrderGotos() {
    std::vector<std::uint16_t> ids;
    Bytes package = FormsPackage();
    bool inside = false;
    for (const auto& op : forms_testing::WalkFormsPackage(package.data(), package.size())) {
      if (op.form != maint_form::BootOptions) continue;
      if (op.IsLabel()) inside = op.Number() == kLegacyOrderGotosLabel;
      else if (inside && op.code == EFI_IFR_REF_OP) ids.push_back(op.U16(6));
    }
    return ids;
  }
};

TEST_F(Session, LoadFileConnectsOnceAndRebuildsTheMenusEveryTime) {
  StartPages(kTwoOptions);
  BootManagerSharedState shared = {};
  gDriverCore.SharedState = &shared;
  EXPECT_EQ(LoadFile(), EFI_NOT_FOUND);
  std::uint64_t connects = Calls("BootServices.ConnectController");
  EXPECT_GT(connects, 0u);
  EXPECT_TRUE(gDriverCore.ControllersConnected);
  EXPECT_EQ(LoadFile(), EFI_NOT_FOUND);
  EXPECT_EQ(Calls("BootServices.ConnectController"), connects) << "the connect-all step runs once per boot";
  EXPECT_EQ(shared.ResetRequested, 0);
  // The session ended: menus and buffers freed, the forms still installed.
  EXPECT_EQ(gBootOptionMenu.Count, 0u);
  EXPECT_EQ(gStringIdPools, nullptr);
  EXPECT_EQ(gPageOpcodes.StartOpcodes, nullptr);
  EXPECT_EQ(Context()->ExplorerState, ExplorerInactive);
  EXPECT_NE(Context()->BmmHiiHandle, nullptr);

  // Every start rebuilds the menus from the variables present then (the enumeration
  // found nothing new since its last run); inactive options stay out.
  const Bytes shell = load_options_test::OptionBytes(
      1, u"Shell", device_paths_test::Path({device_paths_test::Node(MEDIA_DEVICE_PATH, 0x07, Bytes(16, 0xA5))}));
  for (const char16_t* name : {u"Boot0000", u"Boot0002"}) SetGlobal(name, shell);
  SetGlobal(u"BootOrder", {0, 0, 1, 0});
  ASSERT_EQ(StartSession(), EFI_SUCCESS);
  EXPECT_EQ(gBootOptionMenu.Count, 1u);
  EndSession();
  SetGlobal(u"BootOrder", {0, 0, 1, 0, 2, 0});
  ASSERT_EQ(StartSession(), EFI_SUCCESS);
  EXPECT_EQ(gBootOptionMenu.Count, 2u);
  EXPECT_EQ(Context()->CurrentPageId, maint_form::Main);
  EXPECT_EQ(Context()->WorkLoadContext, &gMaintenanceSession.Scratch->LoadContext);
}

// A browser of the test's own that records what it was asked to show and answers with
// a chosen action request.
struct RecordingBrowser {
  EFI_FORM_BROWSER2_PROTOCOL protocol;  // first: the protocol pointer is the record
  EFI_BROWSER_ACTION_REQUEST answer = EFI_BROWSER_ACTION_REQUEST_NONE;
  int sends = 0;
  UINTN handle_count = 0;
  EFI_HII_HANDLE handle = nullptr;
  EFI_GUID formset = {};
  EFI_FORM_ID form = 0xFFFF;
  bool dimensions = true;
  bool inside_load_file = false;

  static EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL* This, EFI_HII_HANDLE* Handle, UINTN HandleCount,
                                    EFI_GUID* FormSetGuid, EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR* Screen,
                                    EFI_BROWSER_ACTION_REQUEST* ActionRequest) {
    auto& self = *reinterpret_cast<RecordingBrowser*>(const_cast<EFI_FORM_BROWSER2_PROTOCOL*>(This));
    ++self.sends;
    self.handle_count = HandleCount;
    self.handle = Handle[0];
    self.formset = *FormSetGuid;
    self.form = FormId;
    self.dimensions = Screen != nullptr;
    self.inside_load_file = gMaintenanceSession.ExplorerViaLoadFile;
    EXPECT_EQ(*ActionRequest, EFI_BROWSER_ACTION_REQUEST_NONE);
    *ActionRequest = self.answer;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL*, UINTN*, CHAR16*, BOOLEAN, const EFI_GUID*,
                                           const CHAR16*) {
    return EFI_NOT_FOUND;
  }
};

TEST_F(Session, ABrowserResetRequestIsOnlyRecorded) {
  // No HII database: the forms install without package lists, the test's browser shows.
  Use(R"({"devices": []})");
  ASSERT_EQ(InstallMaintenanceForms(nullptr, nullptr), EFI_SUCCESS);
  RecordingBrowser browser;
  browser.protocol = {RecordingBrowser::SendForm, RecordingBrowser::BrowserCallback};
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(Platform().Boot().InstallProtocol(&handle, EFI_FORM_BROWSER2_PROTOCOL_GUID, &browser.protocol),
            EFI_SUCCESS);
  BootManagerSharedState shared = {};
  gDriverCore.SharedState = &shared;
  Context()->FeHiiHandle = reinterpret_cast<EFI_HII_HANDLE>(0x1234);

  for (EFI_BROWSER_ACTION_REQUEST answer : {EFI_BROWSER_ACTION_REQUEST_SUBMIT, EFI_BROWSER_ACTION_REQUEST_RESET}) {
    browser.answer = answer;
    EXPECT_EQ(LoadFile(), EFI_NOT_FOUND);
    EXPECT_EQ(shared.ResetRequested, answer == EFI_BROWSER_ACTION_REQUEST_RESET ? 1 : 0);
  }
  EXPECT_EQ(browser.sends, 2);
  EXPECT_EQ(browser.handle_count, 1u);
  EXPECT_EQ(browser.handle, reinterpret_cast<EFI_HII_HANDLE>(0x1234));
  EXPECT_EQ(std::memcmp(&browser.formset, &kExplorerFormsGuid, sizeof(EFI_GUID)), 0);
  EXPECT_EQ(browser.form, 0);
  EXPECT_FALSE(browser.dimensions);
  EXPECT_TRUE(browser.inside_load_file);
  EXPECT_FALSE(gMaintenanceSession.ExplorerViaLoadFile);
  EXPECT_EQ(Calls("RuntimeServices.ResetSystem"), 0u);
}

TEST_F(Session, AStartWithoutItsPiecesFailsAndTheEndFreesWhatItTook) {
  // Forms never installed: nothing but the connect and the enumeration.
  Use(R"({"devices": [{"kind": "hii-database"}]})");
  LocateHiiProtocols();
  UINT64 before = Platform().Boot().Memory().pool_bytes_in_use;
  EXPECT_EQ(StartSession(), EFI_NOT_READY);
  EndSession();
  EXPECT_EQ(LoadFile(), EFI_NOT_FOUND);

  // Installed, but no forms browser on the machine.
  Use(R"({"devices": []})");
  ASSERT_EQ(InstallMaintenanceForms(nullptr, nullptr), EFI_SUCCESS);
  before = Platform().Boot().Memory().pool_bytes_in_use;
  EXPECT_EQ(StartSession(), EFI_NOT_FOUND);
  EndSession();
  EXPECT_EQ(LoadFile(), EFI_NOT_FOUND);
  EXPECT_EQ(Platform().Boot().Memory().pool_bytes_in_use, before);

  // Out of pool at each allocation of the start in turn: the start fails or succeeds,
  // and the end leaves the pool as it was.
  StartPages(kTwoOptions);
  ASSERT_EQ(StartSession(), EFI_SUCCESS);  // the enumeration's own first-run writes
  EndSession();
  before = Platform().Boot().Memory().pool_bytes_in_use;
  for (UINT64 nth = 1; nth < 40; ++nth) {
    SCOPED_TRACE(nth);
    Platform().Boot().InjectAllocationFault({sim::Allocation::Kind::Pool, nth, false});
    (void)StartSession();  // any result: nothing may leak
    Platform().Boot().ClearAllocationFaults();
    EndSession();
    EXPECT_EQ(Platform().Boot().Memory().pool_bytes_in_use, before);
  }
}

EFI_STATUS EFIAPI EmptyBbsInfo(EFI_LEGACY_BIOS_PROTOCOL*, UINT16* hdd_count, HddInfoRecord** hdd_info,
                               UINT16* bbs_count, BbsTableEntry** bbs_table) {
  *hdd_count = 0;
  *hdd_info = nullptr;
  *bbs_count = 0;
  *bbs_table = nullptr;
  return EFI_SUCCESS;
}

TEST_F(Session, LegacyOrderGotosOnlyWithALegacyBios) {
  StartPages(kTwoOptions);
  ASSERT_EQ(StartSession(), EFI_SUCCESS);
  EXPECT_TRUE(LegacyOrderGotos().empty());
  EndSession();

  // A legacy BIOS with an empty BBS table.
  static EFI_LEGACY_BIOS_PROTOCOL legacy_bios = {};
  legacy_bios.GetBbsInfo = EmptyBbsInfo;
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(Platform().Boot().InstallProtocol(&handle, EFI_LEGACY_BIOS_PROTOCOL_GUID, &legacy_bios), EFI_SUCCESS);
  ASSERT_EQ(StartSession(), EFI_SUCCESS);
  EXPECT_EQ(LegacyOrderGotos(),
            (std::vector<std::uint16_t>{maint_form::LegacyFloppyOrder, maint_form::LegacyHardDiskOrder,
                                        maint_form::LegacyCdRomOrder, maint_form::LegacyNetworkOrder,
                                        maint_form::LegacyBevOrder}));
}

TEST_F(Session, AHundredSessionsLeaveThePoolAsTheFirstDid) {
  StartPages(kTwoOptions);
  const EFI_HII_CONFIG_ACCESS_PROTOCOL* access = &Context()->BmmConfigAccess;
  auto one_session = [&] {
    ASSERT_EQ(StartSession(), EFI_SUCCESS);
    EFI_IFR_TYPE_VALUE value = {};
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    // Open the time-out page, change the value, commit.
    ASSERT_EQ(access->Callback(access, EFI_BROWSER_ACTION_CHANGING, maint_form::TimeOut, EFI_IFR_TYPE_REF, &value,
                               &request),
              EFI_SUCCESS);
    Context()->BmmData.BootTimeOut = 7;
    for (EFI_BROWSER_ACTION action : {EFI_BROWSER_ACTION_CHANGING, EFI_BROWSER_ACTION_CHANGED})
      ASSERT_EQ(access->Callback(access, action, maint_question::CommitChanges, EFI_IFR_TYPE_ACTION, &value, &request),
                EFI_SUCCESS);
    EndSession();
  };
  one_session();
  const UINT64 after_first = Platform().Boot().Memory().pool_bytes_in_use;
  for (int i = 1; i < 100; ++i) one_session();
  EXPECT_EQ(Platform().Boot().Memory().pool_bytes_in_use, after_first);
  EXPECT_EQ(*Global(u"Timeout"), (Bytes{7, 0}));
}

// A long session: hundreds of page opens, commits and discards, as the browser sends
// them, over every boot and driver page; what a session end leaves is what the first,
// short session left.
TEST_F(Session, HundredsOfPageOpensAndCommitsLeaveNoPoolBehindBetweenSessions) {
  StartPages(kTwoOptions);
  const EFI_HII_CONFIG_ACCESS_PROTOCOL* access = &Context()->BmmConfigAccess;
  EFI_IFR_TYPE_VALUE value = {};
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  auto call = [&](EFI_BROWSER_ACTION action, EFI_QUESTION_ID id) {
    EXPECT_EQ(access->Callback(access, action, id, EFI_IFR_TYPE_ACTION, &value, &request), EFI_SUCCESS) << id;
  };
  auto leave = [&](EFI_QUESTION_ID button) {
    call(EFI_BROWSER_ACTION_CHANGING, button);
    call(EFI_BROWSER_ACTION_CHANGED, button);
  };
  auto session = [&](int rounds) {
    ASSERT_EQ(StartSession(), EFI_SUCCESS);
    for (int round = 0; round < rounds; ++round) {
      for (EFI_QUESTION_ID page : {maint_form::DeleteBootOption, maint_form::ChangeBootOrder, maint_form::BootNext,
                                   maint_form::DeleteDriverOption, maint_form::ChangeDriverOrder}) {
        call(EFI_BROWSER_ACTION_CHANGING, page);
        leave(maint_question::CommitChanges);  // Commit Changes and Exit
      }
      call(EFI_BROWSER_ACTION_CHANGING, maint_form::TimeOut);
      Context()->BmmData.BootTimeOut = static_cast<UINT16>(round);
      leave(maint_question::CommitChanges);
      for (EFI_QUESTION_ID page : {maint_form::TimeOut, maint_form::BootNext, maint_form::AddDriverOptionHandle}) {
        call(EFI_BROWSER_ACTION_CHANGING, page);
        leave(maint_question::DiscardChanges);  // Discard Changes and Exit
      }
    }
    EndSession();
  };
  // The first session's enumeration drops the options whose devices are absent; the
  // pages then work on options of their own (the enumeration finds nothing new since).
  BootManagerSharedState shared = {};
  gDriverCore.SharedState = &shared;
  ASSERT_EQ(StartSession(), EFI_SUCCESS);
  EndSession();
  const Bytes shell = load_options_test::OptionBytes(
      1, u"Shell", device_paths_test::Path({device_paths_test::Node(MEDIA_DEVICE_PATH, 0x07, Bytes(16, 0xA5))}));
  for (const char16_t* name : {u"Boot0000", u"Boot0002"}) SetGlobal(name, shell);
  SetGlobal(u"BootOrder", {2, 0, 1, 0, 0, 0});  // Boot0001 is gone
  session(1);
  const UINT64 after_short = Platform().Boot().Memory().pool_bytes_in_use;
  session(25);  // 225 page opens, 150 commits, 75 discards
  EXPECT_EQ(Platform().Boot().Memory().pool_bytes_in_use, after_short);
  EXPECT_EQ(*Global(u"Timeout"), (Bytes{24, 0}));
  // The order page placed its two options first; the dangling number stays behind them.
  EXPECT_EQ(*Global(u"BootOrder"), (Bytes{2, 0, 0, 0, 1, 0}));
  session(1);
  EXPECT_EQ(Platform().Boot().Memory().pool_bytes_in_use, after_short);
}

// The browser enters the pages, opens the time-out page, commits it, comes back to the
// main page and leaves: the session it started ends there, and the pool is as it was
// before the browser came. Moving on from the main page by a goto keeps the session.
TEST_F(Session, ABrowserSessionEndsWhenTheBrowserLeavesTheMainPage) {
  StartPages(kTwoOptions);
  const EFI_HII_CONFIG_ACCESS_PROTOCOL* access = &Context()->BmmConfigAccess;
  EFI_IFR_TYPE_VALUE value = {};
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  auto call = [&](EFI_BROWSER_ACTION action, EFI_QUESTION_ID id) {
    return access->Callback(access, action, id, EFI_IFR_TYPE_ACTION, &value, &request);
  };
  auto visit = [&] {
    EXPECT_EQ(call(EFI_BROWSER_ACTION_FORM_OPEN, maint_question::ResetSystem), EFI_UNSUPPORTED);  // the main page
    EXPECT_FALSE(SessionActive());
    ASSERT_EQ(call(EFI_BROWSER_ACTION_CHANGING, maint_form::TimeOut), EFI_SUCCESS);  // goto Set Time Out Value
    EXPECT_TRUE(SessionActive());
    EXPECT_EQ(call(EFI_BROWSER_ACTION_FORM_CLOSE, maint_question::ResetSystem), EFI_UNSUPPORTED);
    EXPECT_TRUE(SessionActive()) << "the browser went on to the time-out page";
    EXPECT_EQ(call(EFI_BROWSER_ACTION_FORM_OPEN, maint_question::CommitChanges), EFI_UNSUPPORTED);
    Context()->BmmData.BootTimeOut = 9;
    for (EFI_BROWSER_ACTION action : {EFI_BROWSER_ACTION_CHANGING, EFI_BROWSER_ACTION_CHANGED})
      ASSERT_EQ(call(action, maint_question::CommitChanges), EFI_SUCCESS);
    EXPECT_EQ(call(EFI_BROWSER_ACTION_FORM_CLOSE, maint_question::CommitChanges), EFI_UNSUPPORTED);
    EXPECT_TRUE(SessionActive()) << "a page other than the main page closed";
    EXPECT_EQ(call(EFI_BROWSER_ACTION_FORM_OPEN, maint_question::ResetSystem),
              EFI_UNSUPPORTED);  // back on the main page
    EXPECT_EQ(call(EFI_BROWSER_ACTION_FORM_CLOSE, maint_question::ResetSystem), EFI_UNSUPPORTED);  // and out
    EXPECT_FALSE(SessionActive());
  };
  // The first visit's enumeration also replaces the handle list the shared state keeps
  // from the pages' installation, so the pool may shrink; no visit leaves it larger.
  const UINT64 installed = Platform().Boot().Memory().pool_bytes_in_use;
  visit();
  const UINT64 before = Platform().Boot().Memory().pool_bytes_in_use;
  EXPECT_LE(before, installed);
  EXPECT_EQ(*Global(u"Timeout"), (Bytes{9, 0}));
  visit();
  EXPECT_EQ(Platform().Boot().Memory().pool_bytes_in_use, before);

  // A session the explorer's load-file path started is that path's to end.
  ASSERT_EQ(StartSession(), EFI_SUCCESS);
  EXPECT_EQ(call(EFI_BROWSER_ACTION_FORM_OPEN, maint_question::ResetSystem), EFI_UNSUPPORTED);
  EXPECT_EQ(call(EFI_BROWSER_ACTION_FORM_CLOSE, maint_question::ResetSystem), EFI_UNSUPPORTED);
  EXPECT_TRUE(SessionActive());
}

}  // namespace
