// SetTextModeForScreen and its pieces: the resolution from the platform's setting (when
// the feature flag enables it) or 640 x 480, the mode of exactly that size or the one
// covering 1024 x 768, the text mode whose 8 x 19 glyph grid matches, the fallbacks,
// the covering mode's two passes, and the console mode change announcement.
#include <gtest/gtest.h>

#include "support/console/console_text_mode.h"
#include "tests/console_mode/console_fixture.h"
#include "uefi/protocols/console_control.h"

namespace {

using console_testing::ConsoleMachine;
using console_testing::ConsoleTest;

class TextMode : public ConsoleTest {
 protected:
  std::size_t ModeChangeHandles() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (Boot()->LocateHandleBuffer(ByProtocol, &kConsoleModeChangedProtocolGuid, nullptr, &count, &handles) ==
        EFI_SUCCESS)
      Boot()->FreePool(handles);
    return count;
  }
};

TEST_F(TextMode, TheGridFollowsTheResolution) {
  struct ModeCase {
    const char* name;
    ConsoleMachine machine;
    EFI_STATUS status;
    UINT32 width, height;  // the resolution settled (0: it failed)
    std::size_t columns, rows;
  };
  const ModeCase cases[] = {
      {"setting 1024x768", {}, EFI_SUCCESS, 1024, 768, 128, 40},  // 768 / 19 = 40
      {"flag off: 640x480", {.setting_enabled = false}, EFI_SUCCESS, 640, 480, 80, 25},
      {"no setting: 640x480", {.setting = {}}, EFI_SUCCESS, 640, 480, 80, 25},
      {"setting of no mode: covering 1024x768", {.setting = {0, 0, 1600, 900}}, EFI_SUCCESS, 1024, 768, 128, 40},
      {"nothing covers: mode 0's size",
       {.modes = {"800x600"}, .setting = {0, 0, 1600, 900}},
       EFI_SUCCESS,
       800,
       600,
       80,
       25},  // 100 x 31 is no text mode: mode 0
      {"second pass", {.modes = {"800x600", "1280x1024"}, .setting_enabled = false}, EFI_SUCCESS, 1280, 1024, 80, 25},
      {"UGA only: 128 x 40 fallback", {.protocol = "uga"}, EFI_UNSUPPORTED, 0, 0, 128, 40},
      {"UGA only, no 128 x 40: mode 0", {.protocol = "uga", .columns = 100, .rows = 31}, EFI_UNSUPPORTED, 0, 0, 80, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartConsole(c.machine);
    UINT32 width = 0, height = 0;
    if (c.width != 0) {
      ASSERT_EQ(ResolveConsoleResolution(Platform().SystemTable()->ConsoleOutHandle, &width, &height), EFI_SUCCESS);
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
    }
    EXPECT_EQ(SetTextModeForScreen(), c.status);
    EXPECT_EQ(Platform().Console().Columns(), c.columns);
    EXPECT_EQ(Platform().Console().Rows(), c.rows);
    EXPECT_EQ(ModeChangeHandles(), 1u);
    EXPECT_TRUE(Out()->Mode->CursorVisible);
  }
}

TEST_F(TextMode, WithoutGraphicsOnlyTheChangeIsAnnounced) {
  StartConsole({.modes = {}});
  EXPECT_EQ(SetTextModeForScreen(), EFI_UNSUPPORTED);
  EXPECT_EQ(SetTextModeForScreen(), EFI_UNSUPPORTED);
  EXPECT_EQ(ModeChangeHandles(), 1u) << "each announcement replaces the one before";
  EXPECT_EQ(Platform().Console().Columns(), 128u) << "the console keeps its mode";
}

TEST_F(TextMode, AConsoleControlIsSwitchedToTextAndTheScreenKept) {
  for (bool control : {false, true}) {
    SCOPED_TRACE(control);
    StartConsole({.console_control = control});
    Out()->OutputString(Out(), u"kept");
    SetTextModeForScreen();
    EXPECT_EQ(Platform().Stats().calls["ConsoleControl.SetScreenMode"], control ? 1u : 0u);
    EXPECT_EQ(Platform().Stats().calls["ConOut.ClearScreen"], control ? 0u : 1u);
  }
}

TEST_F(TextMode, CoveringModeTakesTheSameAspectFirst) {
  struct CoverCase {
    std::vector<std::string> modes;
    UINT32 min_width, min_height;
    EFI_STATUS status;
    UINT32 mode, width, height;
  };
  const CoverCase cases[] = {
      {{"800x600", "1280x1024", "1024x768"}, 1024, 768, EFI_SUCCESS, 2, 1024, 768},  // first pass
      {{"800x600", "1280x1024"}, 1024, 768, EFI_SUCCESS, 1, 1280, 1024},             // second pass
      {{"1280x960", "1280x1024", "1600x1200"},
       1024,
       768,
       EFI_SUCCESS,
       0,
       1280,
       960},  // no 4:3 mode: of equal widths the lower
      {{"1920x1080", "1024x768", "1024x768"}, 1024, 768, EFI_SUCCESS, 2, 1024, 768},  // a later equal mode wins
      {{"640x480", "800x600"}, 1024, 768, EFI_NOT_FOUND, 0, 0, 0},
      {{"640x480"}, 0, 0, EFI_INVALID_PARAMETER, 0, 0, 0},  // a monitor that named no size
  };
  for (const auto& c : cases) {
    StartConsole({.modes = c.modes});
    void* interface = nullptr;
    ASSERT_EQ(Boot()->HandleProtocol(Platform().SystemTable()->ConsoleOutHandle, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID,
                                     &interface),
              EFI_SUCCESS);
    UINT32 mode = 0, width = 0, height = 0;
    EXPECT_EQ(FindCoveringMode(static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(interface), c.min_width, c.min_height, &mode,
                               &width, &height),
              c.status);
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(mode, c.mode);
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
    }
  }
}

}  // namespace
