// The forms browser and the configuration routing on a formset of the test's own, with
// a configuration access protocol written here: the varstore extracted and routed, every
// browser action reaching the driver, every action request carried out, forms re-read
// after the driver updates its package list, BrowserCallback in both directions, hostile
// strings and packages refused without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/boot_services/boot_services.h"
#include "sim/console/text_console.h"
#include "sim/hii/browser/form_browser.h"
#include "sim/hii/database/hii_database_device.h"
#include "sim/platform/platform.h"
#include "tests/hii_browser/ifr_bytes.h"
#include "uefi/device_path.h"

namespace {

using namespace ifr_bytes;

constexpr EFI_GUID kSet = {0x5e1a0001, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb}};
constexpr EFI_GUID kClass = {0x5e1a0002, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb}};
constexpr std::uint8_t kCallback = 0x04;

// Question ids of the test formset.
enum : std::uint16_t {
  kEnable = 0x10,
  kMode = 0x11,
  kCount = 0x12,
  kName = 0x13,
  kDim = 0x14,
  kToOrder = 0x20,
  kApply = 0x30,
  kReset = 0x31,
  kOrder = 0x40,
  kSaveBack = 0x41,
  kDiscardBack = 0x42,
  kLeave = 0x43,
};

const std::vector<std::u16string> kStrings = {u"Test Setup",
                                              u"Main",
                                              u"Settings",
                                              u"Enable",
                                              u"Mode",
                                              u"A",
                                              u"B",
                                              u"C",
                                              u"Count",
                                              u"Name",
                                              u"Shown when enabled",
                                              u"Dim action",
                                              u"Go to order",
                                              u"Apply",
                                              u"Reset",
                                              u"Order",
                                              u"Items",
                                              u"One",
                                              u"Two",
                                              u"Three",
                                              u"Save and back",
                                              u"Discard and back",
                                              u"Leave",
                                              u"Added",
                                              u"Help of the question"};

// clang-format off
Bytes MainForm(bool with_added) {
  return Cat({FormSet(kSet, 1, kClass), Varstore(kSet, 1, 16, "Cfg"), DefaultStore(0),
              Form(1, 2),
              Subtitle(3),
              Checkbox(4, kEnable, 0, kCallback),
              OneOf8(5, kMode, 1, kCallback), Option8(6, 0), Option8(7, 1), Option8(8, 2), End(),
              Numeric16(9, kCount, 2, kCallback, 0, 100), Default16(10), End(),
              String(10, kName, 4, kCallback, 1, 4),
              SuppressIf(), EqIdVal(kEnable, 0), Text(11, 0), End(),
              GrayOutIf(), EqIdVal(kMode, 2), Action(12, kDim, kCallback), End(),
              Ref(13, kToOrder, kCallback, 2),
              Action(14, kApply, kCallback),
              Action(15, kReset, kCallback),
              Label(0x1000), Label(0xFFFF),
              End(),
              Form(2, 16),
              with_added ? Subtitle(24) : Bytes{},
              OrderedList(17, kOrder, 12, kCallback, 3), Option8(18, 1), Option8(19, 2), Option8(20, 3), End(),
              Action(21, kSaveBack, kCallback),
              Action(22, kDiscardBack, kCallback),
              Action(23, kLeave, kCallback),
              End(),
              End()});
}
// clang-format on

// The driver side: a 16-byte varstore, a configuration access protocol that hands it
// out and takes it back through the platform's routing, and callbacks that answer with
// the action requests a test sets.
struct TestDriver {
  EFI_HII_CONFIG_ACCESS_PROTOCOL protocol;  // first: the protocol pointer is the record
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(16, 0);
  std::vector<std::string> calls;
  std::map<std::uint16_t, EFI_BROWSER_ACTION_REQUEST> answers;  // CHANGED → request
  std::function<void(EFI_BROWSER_ACTION, EFI_QUESTION_ID)> hook;
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = nullptr;
  std::size_t routed = 0;

  static TestDriver& Of(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This) {
    return *reinterpret_cast<TestDriver*>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL*>(This));
  }
  static EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, const CHAR16* Request, CHAR16** Progress,
                                   CHAR16** Results) {
    TestDriver& self = Of(This);
    self.calls.push_back("ExtractConfig");
    return self.routing->BlockToConfig(self.routing, Request, self.data.data(), self.data.size(), Results, Progress);
  }
  static EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, const CHAR16* Configuration,
                                 CHAR16** Progress) {
    TestDriver& self = Of(This);
    self.calls.push_back("RouteConfig");
    UINTN size = self.data.size();
    EFI_STATUS status = self.routing->ConfigToBlock(self.routing, Configuration, self.data.data(), &size, Progress);
    if (!EFI_ERROR(status)) ++self.routed;
    return status;
  }
  static EFI_STATUS EFIAPI Call(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, EFI_BROWSER_ACTION Action,
                                EFI_QUESTION_ID Question, UINT8, EFI_IFR_TYPE_VALUE*,
                                EFI_BROWSER_ACTION_REQUEST* Request) {
    TestDriver& self = Of(This);
    self.calls.push_back(sim::BrowserActionName(Action) + " " + std::to_string(Question));
    if (self.hook) self.hook(Action, Question);
    if (Action == EFI_BROWSER_ACTION_CHANGED && self.answers.count(Question)) *Request = self.answers[Question];
    return Action <= EFI_BROWSER_ACTION_CHANGED ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }
};

// A vendor device path for the driver handle: one 20-byte vendor node and the end node.
struct DriverPath {
  std::uint8_t bytes[24] = {0x01, 0x04, 20,   0,    0x5e, 0x1a, 0x00, 0x03, 0x22, 0x22, 0x33, 0x33,
                            0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0x7f, 0xff, 0x04, 0x00};
};

class BrowserSession : public ::testing::Test {
 protected:
  void Start(const std::string& keys, const std::string& console_size = R"("columns": 80, "rows": 25)") {
    platform_ = std::make_unique<sim::Platform>(
        sim::ParseMachine(R"({"devices": [{"kind": "hii-database", "name": "hii"}], "console": {)" + console_size +
                              R"(, "keys": [)" + keys + "]}}",
                          "test.json"));
    hii_ = platform_->FirstDevice<sim::HiiDatabaseDevice>();
    driver_.protocol = {TestDriver::Extract, TestDriver::Route, TestDriver::Call};
    driver_.routing = hii_->Routing()->Protocol();
    ASSERT_EQ(platform_->Boot().InstallProtocol(&driver_handle_, EFI_DEVICE_PATH_PROTOCOL_GUID, path_.bytes),
              EFI_SUCCESS);
    ASSERT_EQ(platform_->Boot().InstallProtocol(&driver_handle_, EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID,
                                                &driver_.protocol),
              EFI_SUCCESS);
    Bytes list = PackageList(kSet, {FormsPackage(MainForm(false)), StringPackage(kStrings)});
    ASSERT_EQ(hii_->Database().NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                              driver_handle_, &handle_),
              EFI_SUCCESS);
    hii_->Browser()->SetScreenHook([this] {
      std::string text;
      for (const auto& line : platform_->Console().ScreenLines()) text += line + "\n";
      screens_.push_back(text);
    });
  }

  EFI_STATUS Send(EFI_BROWSER_ACTION_REQUEST* request) {
    EFI_FORM_BROWSER2_PROTOCOL* browser = hii_->Browser()->Protocol();
    EFI_GUID wanted = kClass;
    return browser->SendForm(browser, &handle_, 1, &wanted, 0, nullptr, request);
  }

  // The browser's events of one kind.
  std::vector<nlohmann::json> Events(const std::string& kind) const {
    std::vector<nlohmann::json> found;
    for (const auto& event : hii_->Browser()->Events())
      if (event["event"] == kind) found.push_back(event);
    return found;
  }
  bool Called(const std::string& call) const {
    return std::find(driver_.calls.begin(), driver_.calls.end(), call) != driver_.calls.end();
  }
  bool AnyScreenShows(const std::string& text) const {
    return std::any_of(screens_.begin(), screens_.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
  }

  std::unique_ptr<sim::Platform> platform_;
  sim::HiiDatabaseDevice* hii_ = nullptr;
  TestDriver driver_;
  DriverPath path_;
  EFI_HANDLE driver_handle_ = nullptr;
  EFI_HII_HANDLE handle_ = nullptr;
  std::vector<std::string> screens_;
};

TEST_F(BrowserSession, EditsEveryKindOfQuestionAndSubmitsThroughTheRouting) {
  Start(R"("enter", "down", "+", "down", "enter", "4", "2", "enter", "down", "enter", "backspace", "x", "y", "z",
           "enter", "down", "enter", "enter", "down", "+", "enter", "down", "enter", "end", "enter")");
  driver_.data = {0, 1, 5, 0, 'a', 0, 'b', 0, 0, 0, 0, 0, 1, 2, 3, 0};
  driver_.answers = {{kSaveBack, EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT},
                     {kReset, EFI_BROWSER_ACTION_REQUEST_RESET}};
  // Going to the order form, the driver puts a subtitle into it.
  driver_.hook = [&](EFI_BROWSER_ACTION action, EFI_QUESTION_ID question) {
    if (action != EFI_BROWSER_ACTION_CHANGING || question != kToOrder) return;
    Bytes list = PackageList(kSet, {FormsPackage(MainForm(true))});
    EXPECT_EQ(hii_->Database().UpdatePackageList(handle_,
                                                 reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data())),
              EFI_SUCCESS);
  };

  EFI_BROWSER_ACTION_REQUEST request = 0;
  ASSERT_EQ(Send(&request), EFI_SUCCESS);
  EXPECT_EQ(request, EFI_BROWSER_ACTION_REQUEST_RESET) << "the driver asked for a reset";
  EXPECT_EQ(driver_.data, (std::vector<std::uint8_t>{1, 2, 42, 0, 'a', 0, 'x', 0, 'y', 0, 'z', 0, 2, 1, 3, 0}))
      << "checkbox on, mode C, count 42, name \"axyz\", order 2 1 3";
  EXPECT_EQ(driver_.routed, 1u);
  for (const char* call :
       {"FORM_OPEN 16", "RETRIEVE 16", "CHANGING 16", "CHANGED 16", "CHANGED 17", "CHANGED 18", "CHANGED 19",
        "CHANGING 32", "FORM_CLOSE 16", "FORM_OPEN 64", "CHANGED 64", "SUBMITTED 64", "CHANGED 65", "CHANGED 49"})
    EXPECT_TRUE(Called(call)) << call;
  EXPECT_FALSE(Called("CHANGING 20")) << "the grayed-out action is skipped by the selection";
  EXPECT_EQ(Events("forms_reread").size(), 1u);
  EXPECT_TRUE(AnyScreenShows("Added")) << "the re-read form shows the driver's subtitle";
  EXPECT_TRUE(AnyScreenShows("Shown when enabled")) << "the suppress-if lifts once the checkbox is set";
  EXPECT_TRUE(AnyScreenShows("> Enable")) << "the selection is marked";
  EXPECT_TRUE(AnyScreenShows("Help of the question"));
  // One title line, the form's: the formset's title is not repeated above it.
  ASSERT_FALSE(screens_.empty());
  EXPECT_EQ(screens_.front().substr(0, screens_.front().find('\n')), std::string(38, ' ') + "Main");
  EXPECT_FALSE(AnyScreenShows("Test Setup"));
}

TEST_F(BrowserSession, DiscardsDefaultsAndSaves) {
  // Count 5 -> 6; to the order form; "Discard and back" drops it; F9 loads the default 10;
  // F10 saves and leaves.
  Start(R"("down", "down", "+", "down", "down", "down", "enter", "down", "down", "enter", "f9", "f10")");
  driver_.data[2] = 5;
  driver_.answers = {{kDiscardBack, EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT}};
  EFI_BROWSER_ACTION_REQUEST request = 99;
  ASSERT_EQ(Send(&request), EFI_SUCCESS);
  EXPECT_EQ(request, EFI_BROWSER_ACTION_REQUEST_NONE);
  EXPECT_EQ(Events("discard").size(), 1u);
  EXPECT_TRUE(AnyScreenShows("[5]")) << "back on the main form the count is 5 again";
  ASSERT_FALSE(screens_.empty());
  EXPECT_NE(screens_.back().find("[10]"), std::string::npos) << "F9 shows the default";
  EXPECT_NE(screens_.back().find("> \u25B6 Go to order"), std::string::npos)
      << "back on the main form the selection is on the goto it left by";
  EXPECT_EQ(driver_.data[2], 10) << "F9 then F10: the default is routed to the driver";
  EXPECT_EQ(driver_.routed, 1u);
}

TEST_F(BrowserSession, ExitRequestLeavesWithoutSaving) {
  Start(R"("+", "down", "down", "down", "down", "down", "enter", "down", "down", "down", "enter")");
  driver_.answers = {{kLeave, EFI_BROWSER_ACTION_REQUEST_EXIT}};
  EFI_BROWSER_ACTION_REQUEST request = 0;
  ASSERT_EQ(Send(&request), EFI_SUCCESS);
  EXPECT_TRUE(Called("CHANGED 67"));
  EXPECT_EQ(driver_.routed, 0u);
  EXPECT_EQ(driver_.data[0], 0) << "the checkbox change was never submitted";
}

TEST_F(BrowserSession, EscapeOnTheFirstFormDropsChangesAndKeysRunningOutEndsTheSession) {
  Start(R"("enter", "esc")");
  EFI_BROWSER_ACTION_REQUEST request = 0;
  ASSERT_EQ(Send(&request), EFI_SUCCESS);
  EXPECT_EQ(driver_.routed, 0u);
  EXPECT_TRUE(Called("FORM_CLOSE 16"));

  // A second session with no keys left: it draws once and ends.
  screens_.clear();
  ASSERT_EQ(Send(&request), EFI_SUCCESS);
  EXPECT_EQ(screens_.size(), 1u);
  EXPECT_EQ(Events("keys_ended").size(), 1u);
}

TEST_F(BrowserSession, BrowserCallbackHandsOutAndTakesTheUncommittedCopy) {
  Start(R"("+", "down", "down", "down", "down", "down", "down", "enter", "f10")");
  EFI_FORM_BROWSER2_PROTOCOL* browser = hii_->Browser()->Protocol();
  std::u16string retrieved;
  EFI_STATUS set_status = EFI_NOT_STARTED, bad_status = EFI_NOT_STARTED, other_status = EFI_NOT_STARTED;
  driver_.hook = [&](EFI_BROWSER_ACTION action, EFI_QUESTION_ID question) {
    if (action != EFI_BROWSER_ACTION_CHANGED || question != kApply) return;
    UINTN size = 0;
    EXPECT_EQ(browser->BrowserCallback(browser, &size, nullptr, TRUE, &kSet, u"Cfg"), EFI_BUFFER_TOO_SMALL);
    std::vector<CHAR16> text(size / 2);
    EXPECT_EQ(browser->BrowserCallback(browser, &size, text.data(), TRUE, &kSet, u"Cfg"), EFI_SUCCESS);
    retrieved = text.data();
    UINTN zero = 0;
    CHAR16 update[] = u"OFFSET=2&WIDTH=2&VALUE=0063";
    set_status = browser->BrowserCallback(browser, &zero, update, FALSE, &kSet, u"Cfg");
    CHAR16 hostile[] = u"OFFSET=2&WIDTH=2&VALUE=006";
    bad_status = browser->BrowserCallback(browser, &zero, hostile, FALSE, &kSet, u"Cfg");
    other_status = browser->BrowserCallback(browser, &zero, update, FALSE, &kSet, u"Other");
  };
  ASSERT_EQ(Send(nullptr), EFI_SUCCESS);
  EXPECT_EQ(retrieved, u"OFFSET=0&WIDTH=0010&VALUE=00000000000000000000000000000001")
      << "the checkbox change is in the browser's copy, last byte first";
  EXPECT_EQ(set_status, EFI_SUCCESS);
  EXPECT_EQ(bad_status, EFI_INVALID_PARAMETER);
  EXPECT_EQ(other_status, EFI_NOT_FOUND);
  EXPECT_EQ(driver_.data[0], 1);
  EXPECT_EQ(driver_.data[2], 0x63) << "the driver's update reached the submit";
  UINTN size = 0;
  EXPECT_EQ(browser->BrowserCallback(browser, &size, nullptr, TRUE, &kSet, u"Cfg"), EFI_NOT_FOUND)
      << "no forms are shown";
}

TEST_F(BrowserSession, AValueOutOfRangeIsRefusedInAPopupTitledWithTheQuestion) {
  Start(R"("down", "down", "enter", "5", "0", "0", "enter")");
  ASSERT_EQ(Send(nullptr), EFI_SUCCESS);
  EXPECT_EQ(Events("value_refused").size(), 1u);
  EXPECT_TRUE(AnyScreenShows("\u2500 Count \u2500")) << "the entry popup";
  bool titled_message = false;
  for (const auto& screen : screens_)
    titled_message = titled_message || (screen.find("Value out of range: 0 to 100") != std::string::npos &&
                                        screen.find("\u2500 Count \u2500") != std::string::npos);
  EXPECT_TRUE(titled_message) << "the refusal names the question it is about";
}

// A browser reads the platform language for what it shows, not for every string of it:
// once per screen while nothing else runs, and again after a driver's callback, which may
// have changed the language.
TEST_F(BrowserSession, ReadsThePlatformLanguageOncePerScreenAndAgainAfterACallback) {
  Start(R"("down", "down", "up", "up", "enter", "down")");
  std::vector<std::u16string> french;
  for (const auto& text : kStrings) french.push_back(u"FR " + text);
  Bytes list =
      PackageList(kSet, {FormsPackage(MainForm(false)), StringPackage(kStrings), StringPackage(french, "fr-FR")});
  ASSERT_EQ(hii_->Database().UpdatePackageList(handle_,
                                               reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data())),
            EFI_SUCCESS);
  EFI_RUNTIME_SERVICES* runtime = platform_->SystemTable()->RuntimeServices;
  EFI_GUID global = EFI_GLOBAL_VARIABLE;
  auto set_language = [&](const char* language) {
    ASSERT_EQ(runtime->SetVariable(const_cast<CHAR16*>(u"PlatformLang"), &global, 7, std::strlen(language) + 1,
                                   const_cast<char*>(language)),
              EFI_SUCCESS);
  };
  set_language("en-US");
  // The checkbox's change switches the language, as a language question would.
  driver_.hook = [&](EFI_BROWSER_ACTION action, EFI_QUESTION_ID question) {
    if (action == EFI_BROWSER_ACTION_CHANGED && question == kEnable) set_language("fr-FR");
  };
  const std::uint64_t before = platform_->Stats().calls["RuntimeServices.GetVariable"];
  ASSERT_EQ(Send(nullptr), EFI_SUCCESS);
  const std::uint64_t reads = platform_->Stats().calls["RuntimeServices.GetVariable"] - before;
  ASSERT_EQ(screens_.size(), 7u);
  EXPECT_EQ(reads, screens_.size() + 1) << "one read per screen, one more after the checkbox's callbacks";
  EXPECT_NE(screens_[4].find("> Enable"), std::string::npos) << screens_[4];
  EXPECT_NE(screens_[5].find("FR Enable"), std::string::npos) << "the screen after the change is in French";
}

TEST_F(BrowserSession, DrawsInALargerTextMode) {
  Start(R"("down")", R"("columns": 100, "rows": 31)");
  ASSERT_EQ(Send(nullptr), EFI_SUCCESS);
  const auto lines = platform_->Console().ScreenLines();
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_NE(lines[29].find("Enter=Select Entry"), std::string::npos) << "the key help sits on the last two rows";
  EXPECT_NE(lines[30].find("F10=Save Changes and Exit"), std::string::npos);
  EXPECT_NE(lines[4].find("> Mode"), std::string::npos);
  EXPECT_NE(lines[2].find("\u2502 Help of the question"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[2].find("\u2502"), 66u) << "the help column starts two thirds across";
}

TEST_F(BrowserSession, RoutingFindsTheDriverByPathAndReportsFaultsInTheCallersString) {
  Start("");
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = hii_->Routing()->Protocol();
  driver_.data[0] = 0xAB;
  const std::u16string header =
      u"GUID=01001a5e222233334455667788"
      u"99aabb&NAME=004300660067&PATH=01041400" +
      std::u16string(u"5e1a0003222233334455667788") + u"99aabb7fff0400";
  std::u16string request = header + u"&OFFSET=0&WIDTH=1";
  CHAR16* progress = nullptr;
  CHAR16* results = nullptr;
  ASSERT_EQ(routing->ExtractConfig(routing, request.c_str(), &progress, &results), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(results), header + u"&OFFSET=0&WIDTH=1&VALUE=ab");
  EXPECT_EQ(progress, request.c_str() + request.size());
  platform_->Boot().Table()->FreePool(results);

  // Two configurations; the second names a path no driver serves.
  std::u16string two = header + u"&OFFSET=0&WIDTH=1&VALUE=cd&" +
                       u"GUID=01001a5e22223333445566778899aabb&NAME=0043&PATH=7fff0400&OFFSET=0&WIDTH=1&VALUE=00";
  EXPECT_EQ(routing->RouteConfig(routing, two.c_str(), &progress), EFI_NOT_FOUND);
  EXPECT_EQ(progress - two.c_str(), static_cast<std::ptrdiff_t>(header.size() + 27));
  EXPECT_EQ(driver_.data[0], 0xCD) << "the first configuration was routed";

  // The driver refuses an overlong value: its progress comes back in the caller's string.
  std::u16string overlong = header + u"&OFFSET=0&WIDTH=1&VALUE=abcd";
  EXPECT_EQ(routing->RouteConfig(routing, overlong.c_str(), &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(progress - overlong.c_str(), static_cast<std::ptrdiff_t>(header.size()));
  std::u16string bad_header = u"GUID=01&NAME=&PATH=";
  EXPECT_EQ(routing->ExtractConfig(routing, bad_header.c_str(), &progress, &results), EFI_INVALID_PARAMETER);
  EXPECT_EQ(progress, bad_header.c_str());
  EXPECT_EQ(routing->ExtractConfig(routing, nullptr, &progress, &results), EFI_INVALID_PARAMETER);

  ASSERT_EQ(routing->ExportConfig(routing, &results), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(results), header + u"&OFFSET=0&WIDTH=0010&VALUE=000000000000000000000000000000cd");
  platform_->Boot().Table()->FreePool(results);
}

TEST_F(BrowserSession, HostileFormsPackageIsRefusedAndNothingIsShown) {
  Start("");
  Bytes broken = FormsPackage(Cat({FormSet(kClass, 1, kClass), Form(1, 2), Subtitle(3)}));  // scopes never close
  Bytes list = PackageList(kClass, {broken});
  EFI_HII_HANDLE bad = nullptr;
  ASSERT_EQ(hii_->Database().NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                            driver_handle_, &bad),
            EFI_SUCCESS);
  EFI_FORM_BROWSER2_PROTOCOL* browser = hii_->Browser()->Protocol();
  EFI_GUID wanted = kClass;
  EXPECT_EQ(browser->SendForm(browser, &bad, 1, &wanted, 0, nullptr, nullptr), EFI_NOT_FOUND);
  ASSERT_FALSE(Events("error").empty());
  EXPECT_NE(Events("error")[0]["error"].get<std::string>().find("never closes"), std::string::npos);
  EXPECT_TRUE(screens_.empty());
  std::vector<std::string> errors;
  EXPECT_EQ(hii_->Browser()->InstalledFormSets(&errors).size(), 1u) << "the good formset is still listed";
  EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
