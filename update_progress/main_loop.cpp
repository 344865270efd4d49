#include "update_progress/main_loop.h"

#include <limits>

#include "support/memory/memory.h"
#include "support/print/format.h"
#include "support/services.h"
#include "update_progress/drawing/blits.h"
#include "update_progress/drawing/controls.h"
#include "update_progress/drawing/pointer.h"
#include "update_progress/pages.h"
#include "update_progress/report_progress.h"

namespace {

struct KeyMapping {
  UINT16 ScanCode;
  UINT32 Bits;
};

inline constexpr KeyMapping kScanCodeBits[] = {
    {0x01, KeyBit::Up},   {0x02, KeyBit::Down}, {0x03, KeyBit::Right},
    {0x04, KeyBit::Left}, {0x0F, KeyBit::F5},   {0x17, KeyBit::Escape},
};

// Gets the device name, shows the progress page, runs the update and shows the
// completed page. Returns the provider's status.
[[nodiscard]] EFI_STATUS RunUpdate(UpdateProgressState& App) {
  ScreenContext& screen = App.Screen;
  CHAR16 name[kUpdateDeviceNameBytes / sizeof(CHAR16)];
  ZeroBytes(name, sizeof(name));
  EFI_STATUS status = App.Provider->GetDeviceName(name);
  if (EFI_ERROR(status)) return status;
  name[sizeof(name) / sizeof(name[0]) - 1] = 0;  // the provider's text is read no further than its buffer

  ZeroBytes(App.ProgressMessage, sizeof(App.ProgressMessage));
  FormatToWideBuffer(App.ProgressMessage, kMessageCharacters * sizeof(CHAR16),
                     u"%s is updating. The update will take a few minutes to complete.", name);
  screen.Message = App.ProgressMessage;
  DrawProgressPage(screen);

  screen.Message = nullptr;
  status = App.Provider->StartUpdate(ReportProgress);
  if (EFI_ERROR(status)) return status;

  ZeroBytes(App.CompletedMessage, sizeof(App.CompletedMessage));
  FormatToWideBuffer(App.CompletedMessage, kMessageCharacters * sizeof(CHAR16),
                     u"The platform device firmware update is completed.");
  screen.Message = App.CompletedMessage;
  DrawCompletedPage(screen);
  screen.Message = nullptr;
  screen.UpdatePending = 0;
  return status;
}

// Position + Movement x 8 / Resolution, kept on the screen. An axis the device does not
// report (resolution 0) does not move.
UINT32 MoveAlongAxis(UINT32 Position, INT32 Movement, UINT64 Resolution, UINT32 ScreenLength) {
  if (Resolution == 0 || Resolution > static_cast<UINT64>(std::numeric_limits<INT64>::max())) return Position;
  INT64 moved =
      static_cast<INT64>(Position) + (static_cast<INT64>(Movement) * kPointerSpeed) / static_cast<INT64>(Resolution);
  if (moved < 0) moved = 0;
  if (moved > static_cast<INT64>(ScreenLength) - 1) moved = static_cast<INT64>(ScreenLength) - 1;
  return static_cast<UINT32>(moved);
}

void TrackPointer(ScreenContext& Screen) {
  EFI_SIMPLE_POINTER_PROTOCOL* pointer = Screen.Pointer;
  EFI_SIMPLE_POINTER_STATE state = {};
  if (EFI_ERROR(pointer->GetState(pointer, &state))) return;
  Screen.LeftButton = state.LeftButton;
  if (state.RelativeMovementX == 0 && state.RelativeMovementY == 0) return;

  const UINT32 x =
      MoveAlongAxis(Screen.PointerX, state.RelativeMovementX, pointer->Mode->ResolutionX, Screen.BackBuffer->Width);
  const UINT32 y =
      MoveAlongAxis(Screen.PointerY, state.RelativeMovementY, pointer->Mode->ResolutionY, Screen.BackBuffer->Height);
  if (x == Screen.PointerX && y == Screen.PointerY) return;

  const PointerArea old = VisiblePointerArea(Screen, Screen.PointerX, Screen.PointerY);
  RestoreFromBackBuffer(&Screen, Screen.PointerX, Screen.PointerY, old.Width, old.Height);
  Screen.PointerX = x;
  Screen.PointerY = y;
  Screen.Moved = 1;
  (void)DrawPointer(&Screen);  // a pointer not drawn this time is drawn at its next move
}

void ReadKeys(ScreenContext& Screen) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = gSupportServices.SystemTable->ConIn;
  EFI_INPUT_KEY key = {};
  if (!EFI_ERROR(input->ReadKeyStroke(input, &key))) Screen.KeyBits = TranslateKey(key);
}

// The first control under the pointer takes a click or, failing that, a move.
void DispatchPointer(ScreenContext& Screen) {
  for (ScreenControl* control = Screen.Controls; control != nullptr; control = control->Next) {
    if (!ControlContains(*control, Screen.PointerX, Screen.PointerY)) continue;
    // A click is consumed even when the control has no handler for it. If the pointer also moved,
    // Moved stays set and the hover waits for a later pass.
    if (Screen.LeftButton) {
      if (control->ClickHandler) control->ClickHandler(&Screen, control, Screen.PointerX, Screen.PointerY);
      Screen.LeftButton = 0;
      return;
    }
    if (Screen.Moved) {
      if (control->HoverHandler) control->HoverHandler(&Screen, control, Screen.PointerX, Screen.PointerY);
      Screen.Moved = 0;
      return;
    }
  }
}

// The first control that listens to one of the key bits is clicked.
void DispatchKeys(ScreenContext& Screen) {
  if (Screen.KeyBits == 0) return;
  for (ScreenControl* control = Screen.Controls; control != nullptr; control = control->Next) {
    if ((control->KeyBits & Screen.KeyBits) != 0 && control->ClickHandler != nullptr) {
      control->ClickHandler(&Screen, control, Screen.PointerX, Screen.PointerY);
      break;
    }
  }
  // Cleared even when no control matched, otherwise the stroke would be tried again in later
  // passes.
  Screen.KeyBits = 0;
}

}  // namespace

UINT32 TranslateKey(const EFI_INPUT_KEY& Key) {
  // A stroke with a character is judged by the character alone; the scan code counts only when
  // there is none.
  if (Key.UnicodeChar != 0) {
    if (Key.UnicodeChar == 0x0008) return KeyBit::Backspace;
    if (Key.UnicodeChar == 0x000D) return KeyBit::Enter;
    return 0;
  }
  for (const KeyMapping& mapping : kScanCodeBits) {
    if (mapping.ScanCode == Key.ScanCode) return mapping.Bits;
  }
  return 0;
}

[[nodiscard]] EFI_STATUS RunMainLoop(UpdateProgressState& App) {
  ScreenContext& screen = App.Screen;
  EFI_STATUS status = EFI_SUCCESS;
  for (UINTN passes = 0;;) {
    if (screen.UpdatePending) {
      status = RunUpdate(App);
      if (EFI_ERROR(status)) return status;
    }
    TrackPointer(screen);
    ReadKeys(screen);
    DispatchPointer(screen);
    DispatchKeys(screen);
    if (screen.ExitRequested) {
      EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = gSupportServices.SystemTable->ConOut;
      console->ClearScreen(console);
      return status;
    }
    if (++passes > kMaxPasses) {
      screen.ExitRequested = 1;
    } else {
      gSupportServices.BootServices->Stall(kPassMicroseconds);
    }
  }
}
