// ShowBootFailureDialog: a Secure Boot violation shows its title and the signature text,
// any other failure only the device-failed text; the property list carries the styles
// and the information record and is released; without the dialog or the property
// service nothing is shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/devices/dialog/dialog_service_device.h"
#include "support/console/boot_failure_dialog.h"
#include "tests/console_mode/console_fixture.h"

namespace {

using console_testing::ConsoleMachine;
using console_testing::ConsoleTest;

class BootFailureDialog : public ConsoleTest {};

TEST_F(BootFailureDialog, TextsByStatus) {
  struct DialogCase {
    EFI_STATUS status;
    const char* title;  // "" for none
    const char* body;
  };
  const DialogCase cases[] = {
      {EFI_SECURITY_VIOLATION, "Secure Boot Violation",
       "Invalid signature detected. Check Secure Boot Policy in Setup."},
      {EFI_NOT_FOUND, "", "The selected boot device failed. Press <Enter> to Continue."},
      {EFI_LOAD_ERROR, "", "The selected boot device failed. Press <Enter> to Continue."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    StartConsole({.dialogs = true});
    ShowBootFailureDialog(nullptr, c.status);
    const auto& dialogs = Platform().FirstDevice<sim::DialogServiceDevice>()->Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["body"], c.body);
    EXPECT_EQ(dialogs[0].value("title", ""), c.title);
    EXPECT_EQ(dialogs[0]["security_violation"], c.status == EFI_SECURITY_VIOLATION);
    EXPECT_EQ(dialogs[0]["type"], 0x2800002);
    EXPECT_THAT(dialogs[0]["styles"],
                testing::ElementsAre("DialogText width: match_parent", "DialogText text-align: center"));
    EXPECT_EQ(dialogs[0]["support_address"], "https://support.quorvanta.example/boot");
    EXPECT_EQ(Platform().FirstDevice<sim::DialogServiceDevice>()->OpenLists(), 0u);
    // The console was put into the text mode of the screen and left with the cursor home.
    EXPECT_EQ(Platform().Console().Columns(), 128u);
    EXPECT_EQ(Platform().SystemTable()->ConOut->Mode->CursorColumn, 0);
    EXPECT_EQ(Platform().SystemTable()->ConOut->Mode->CursorRow, 0);
  }
}

TEST_F(BootFailureDialog, MissingServicesShowNothing) {
  StartConsole({.dialogs = false});
  ShowBootFailureDialog(nullptr, EFI_NOT_FOUND);
  EXPECT_EQ(Platform().Stats().calls["ConOut.ClearScreen"], 0u) << "without a dialog service the screen stays";

  StartConsole({.dialogs = true, .dialog_properties = false});
  ShowBootFailureDialog(nullptr, EFI_NOT_FOUND);
  EXPECT_TRUE(Platform().FirstDevice<sim::DialogServiceDevice>()->Dialogs().empty());
}

}  // namespace
