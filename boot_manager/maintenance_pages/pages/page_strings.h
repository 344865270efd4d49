// The SelvaneStrings ids that the dynamic pages of MaintForms show.
#pragma once

#include "uefi/hii/ifr.h"

namespace page_string {
inline constexpr EFI_STRING_ID Blank = 0x05;                  // " "
inline constexpr EFI_STRING_ID None = 0x06;                   // "NONE"
inline constexpr EFI_STRING_ID AutoBootTimeOut = 0x2F;        // "Auto Boot Time-out"
inline constexpr EFI_STRING_ID TimeOutRange = 0x30;           // "Range: 0 to 65535 seconds, ..."
inline constexpr EFI_STRING_ID BootNextValue = 0x31;          // "Boot Next Value"
inline constexpr EFI_STRING_ID BootNextHelp = 0x32;           // "Next boot use this boot option"
inline constexpr EFI_STRING_ID InputDescription = 0x33;       // "Input the description"
inline constexpr EFI_STRING_ID LoadOptionReconnect = 0x34;    // "Load Option Reconnect"
inline constexpr EFI_STRING_ID CommitChangesAndExit = 0x35;   // "Commit Changes and Exit"
inline constexpr EFI_STRING_ID DiscardChangesAndExit = 0x36;  // "Discard Changes and Exit"
inline constexpr EFI_STRING_ID GoBackToMainPage = 0x63;       // "Go Back To Main Page"
inline constexpr EFI_STRING_ID InputOptionalData = 0x66;      // "Input Optional Data"
inline constexpr EFI_STRING_ID ChangeTheOrder = 0x67;         // "Change the order"
}  // namespace page_string
