// Starting a file from the explorer: an application that returns leaves the list on
// screen; one that fails, or that the platform's image verification refuses, reaches
// the user through the boot failure signal point's handler or the boot failure dialog;
// a file that cannot be loaded changes nothing on screen. The calls to the platform's
// boot manager services, explorer screen and dialog service are checked as recorded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_manager/core/signal_points.h"
#include "sim/console/text_console.h"
#include "sim/devices/dialog/dialog_service_device.h"
#include "sim/devices/explorer_screen/explorer_screen_device.h"
#include "sim/platform/host_images.h"
#include "tests/explorer/explorer_fixture.h"
#include "tests/images/sample_apps/sample_apps.h"
#include "uefi/protocols/simple_text.h"

namespace {

using explorer_testing::ExplorerMachine;
using explorer_testing::ExplorerTest;
using testing::ElementsAre;

std::string HostImage(const char* name) {
  const std::vector<std::uint8_t> source = sim::HostImageSource(name);
  return std::string(source.begin(), source.end());
}

// What the boot failure signal point's handler saw, and whether it reports the failure.
struct FailureSeen {
  int raised = 0;
  UINT64 status = 0;
  std::string exit_data;
  bool report = false;
};
FailureSeen gSeen;

EFI_STATUS EFIAPI FailureHandler(EFI_EVENT, SignalPointHandler*) {
  SignalPointHeader* point = FindSignalPoint(&kBootFailureSignal);
  auto* context = reinterpret_cast<UINT8*>(point->Context);
  ++gSeen.raised;
  UINT32 size = 0;
  std::memcpy(&size, context, sizeof size);
  EXPECT_EQ(size, 32u);
  std::memcpy(&gSeen.status, context + 8, sizeof gSeen.status);
  const CHAR16* data = nullptr;
  std::memcpy(&data, context + 16, sizeof data);
  for (; data != nullptr && *data != 0; ++data) gSeen.exit_data += static_cast<char>(*data);
  if (gSeen.report) {
    const UINT32 reported = 1;
    std::memcpy(context + 4, &reported, sizeof reported);
  }
  return EFI_SUCCESS;
}

class BootFromFileTest : public ExplorerTest {
 protected:
  void StartWithApps(bool dialogs = true) {
    WriteFile("esp", "EFI/Tools/hello.efi", HostImage("ReturningApp"));
    WriteFile("esp", "EFI/Tools/fail.efi", HostImage("FailingApp"));
    WriteFile("esp", "EFI/Tools/unsigned.efi", HostImage("ReturningApp"));
    WriteFile("esp", "EFI/Tools/broken.efi", "MZ but not an image");
    ExplorerMachine layout;
    layout.extra_devices = {{{"kind", "explorer-screen"}},
                            {{"kind", "image-security"}, {"refuse", {"unsigned.efi"}}},
                            {{"kind", "graphics"}, {"modes", {"640x480", "1024x768"}}}};
    if (dialogs) layout.extra_devices.push_back({{"kind", "dialog-service"}});
    Start(layout);
    gSeen = {};
    SignalPointHandler* handler = nullptr;
    ASSERT_EQ(RegisterSignalHandler(&kBootFailureSignal, 8, FailureHandler, &handler), EFI_SUCCESS);
    Open(ExplorerBootFromFile);
    Select(List()[0]);
    Select("<EFI>");
    Select("<Tools>");
  }
  nlohmann::json Dialogs() {
    auto* dialogs = Platform().FirstDevice<sim::DialogServiceDevice>();
    return dialogs != nullptr ? dialogs->Dialogs() : nlohmann::json::array();
  }
  const nlohmann::json& ScreenCalls() { return Platform().FirstDevice<sim::ExplorerScreenDevice>()->Calls(); }
  std::string Transcript() { return sim::Utf16ToUtf8(Platform().Console().Transcript()); }
};

const char kDeviceFailed[] = "The selected boot device failed. Press <Enter> to Continue.";
const char kInvalidSignature[] = "Invalid signature detected. Check Secure Boot Policy in Setup.";

TEST_F(BootFromFileTest, EachOutcomeReachesTheUser) {
  struct OutcomeCase {
    const char* file;
    bool handler_reports;
    int raised;               // boot failure signal point raises
    EFI_STATUS seen_status;   // what its handler saw
    const char* dialog_body;  // "" for no dialog
    const char* dialog_title;
    const char* exit_data;
  };
  const OutcomeCase cases[] = {
      {"hello.efi", false, 0, 0, "", "", ""},
      {"fail.efi", false, 1, EFI_ABORTED, kDeviceFailed, "", "Cannot continue"},
      {"fail.efi", true, 1, EFI_ABORTED, "", "", "Cannot continue"},  // the platform's handler told the user
      {"unsigned.efi", false, 1, EFI_SECURITY_VIOLATION, kInvalidSignature, "Secure Boot Violation", ""},
      {"broken.efi", false, 0, 0, "", "", ""},  // not loaded: nothing was started
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.handler_reports ? " (handler reports)" : ""));
    StartWithApps();
    gSeen.report = c.handler_reports;
    EXPECT_EQ(Select(c.file), EFI_BROWSER_ACTION_REQUEST_NONE);
    // The explorer stays where it was.
    EXPECT_EQ(Context()->ExplorerView, ViewDirectory);
    EXPECT_THAT(List(), testing::Contains(c.file));
    EXPECT_EQ(gSeen.raised, c.raised);
    if (c.raised != 0) {
      EXPECT_EQ(gSeen.status, c.seen_status);
      EXPECT_EQ(gSeen.exit_data, c.exit_data);
    }
    const nlohmann::json dialogs = Dialogs();
    if (std::string(c.dialog_body).empty()) {
      EXPECT_TRUE(dialogs.empty()) << dialogs.dump();
    } else {
      ASSERT_EQ(dialogs.size(), 1u);
      EXPECT_EQ(dialogs[0]["body"], c.dialog_body);
      EXPECT_EQ(dialogs[0]["type"], 0x2800002);
      EXPECT_EQ(dialogs[0]["security_violation"], std::string(c.dialog_title).size() != 0);
      EXPECT_EQ(dialogs[0].value("title", ""), c.dialog_title);
      EXPECT_THAT(dialogs[0]["styles"], ElementsAre("DialogText width: match_parent", "DialogText text-align: center"));
      EXPECT_EQ(dialogs[0]["information"], "For more information, please visit the website or scan the QR code : ");
      EXPECT_FALSE(dialogs[0]["support_address"].get<std::string>().empty());
      EXPECT_EQ(Platform().FirstDevice<sim::DialogServiceDevice>()->OpenLists(), 0u);
    }
    EndSession();
  }
}

TEST_F(BootFromFileTest, TheScreenComponentIsToldAroundTheStart) {
  struct ScreenCase {
    const char* file;
    std::vector<std::string> calls;
  };
  const ScreenCase cases[] = {
      {"hello.efi", {"GetState", "Hide"}},
      {"fail.efi", {"GetState", "Hide", "Show", "GetState", "SetState", "SetWindow 720x475"}},
      {"broken.efi", {"GetState"}},  // a failed load leaves the screen alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    StartWithApps();
    Select(c.file);
    EXPECT_EQ(ScreenCalls(), nlohmann::json(c.calls));
    if (std::string(c.file) == "fail.efi") {
      const ExplorerScreenState& state = Platform().FirstDevice<sim::ExplorerScreenDevice>()->State();
      EXPECT_EQ(state.Flags & 0x81000000u, 0x81000000u);
      EXPECT_EQ(state.ScrollOffset, 0u);
      EXPECT_EQ(state.SelectedItem, 0u);
    }
    EndSession();
  }
}

TEST_F(BootFromFileTest, AReturningApplicationRunsWithTheConsoleWhiteOnBlack) {
  StartWithApps();
  const UINTN attribute = static_cast<UINTN>(Platform().SystemTable()->ConOut->Mode->Attribute);
  Select("hello.efi");
  EXPECT_THAT(Transcript(), testing::HasSubstr("Hello from the returning application."));
  EXPECT_EQ(static_cast<UINTN>(Platform().SystemTable()->ConOut->Mode->Attribute), attribute);
  // Started once, released after.
  EXPECT_EQ(Platform().Stats().calls["BootManagerServices.LoadImage"], 1u);
  EXPECT_EQ(Platform().Stats().calls["BootManagerServices.StartImage"], 1u);
  EXPECT_EQ(Platform().Stats().calls["BootManagerServices.Release"], 1u);
  // It can be started again from the same list.
  Select("hello.efi");
  EXPECT_EQ(Platform().Stats().calls["BootManagerServices.StartImage"], 2u);
}

TEST_F(BootFromFileTest, WithoutADialogServiceTheHandlerStillHearsOfIt) {
  StartWithApps(/*dialogs=*/false);
  EXPECT_EQ(Select("fail.efi"), EFI_BROWSER_ACTION_REQUEST_NONE);
  EXPECT_EQ(gSeen.raised, 1);
  EXPECT_EQ(gSeen.status, EFI_ABORTED);
}

}  // namespace
