// ConsoleControlProtocol: the platform's switch between the graphics and text screen
// of the console, an outside component located by GUID; only the slot below is called.
// ConsoleModeChangedProtocol: a protocol without an interface whose installation tells
// whoever waits for it that the console's mode changed.
#pragma once

#include "uefi/status.h"

inline constexpr UINTN kConsoleScreenText = 0;

struct ConsoleControlProtocol {
  static constexpr EFI_GUID kGuid = {0xf42f7782, 0x012e, 0x4c12, {0x99, 0x56, 0x49, 0xf9, 0x43, 0x04, 0xf7, 0x21}};
  void* Reserved0;
  EFI_STATUS(EFIAPI* SetScreenMode)(ConsoleControlProtocol* This, UINTN Mode);  // kConsoleScreenText: text
};
static_assert(offsetof(ConsoleControlProtocol, SetScreenMode) == 8);

inline constexpr EFI_GUID kConsoleControlProtocolGuid = ConsoleControlProtocol::kGuid;
inline constexpr EFI_GUID kConsoleModeChangedProtocolGuid = {
    0x301dc83e, 0xb533, 0x4e1f, {0x83, 0xcc, 0xf3, 0xa6, 0x19, 0x64, 0x57, 0xaa}};
