// Module-wide state of the update progress application: the screen it draws, the
// located provider, the message buffers and the mode to restore. Zero at load.
#pragma once

#include "uefi/protocols/update_provider.h"
#include "update_progress/drawing/screen_context.h"

// Each message buffer is 2048 bytes; a message holds at most 511 characters.
inline constexpr UINTN kMessageBufferCharacters = 1024;
inline constexpr UINTN kMessageCharacters = 512;  // terminator included

struct UpdateProgressState {
  ScreenContext Screen;
  // The screen ReportProgress draws on; set before the progress report protocol is
  // installed, cleared at exit.
  ScreenContext* ActiveScreen;
  UpdateProviderProtocol* Provider;
  UINT32 SavedMode;  // graphics mode in effect at start
  CHAR16 ProgressMessage[kMessageBufferCharacters];
  CHAR16 CompletedMessage[kMessageBufferCharacters];
};

extern constinit UpdateProgressState gUpdateProgress;

void ResetUpdateProgressState();
