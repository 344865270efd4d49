// Small applications that scenarios start from a volume: one writes a line and returns,
// one writes a line and exits with EFI_ABORTED and exit data, and a stand-in for an
// operating-system loader writes a line, exits boot services with the current map key,
// then sends a POST code and calls Stall as a kernel would not be allowed to.
#pragma once

#include "uefi/tables.h"

extern "C" EFI_STATUS EFIAPI ReturningAppEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
extern "C" EFI_STATUS EFIAPI FailingAppEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
extern "C" EFI_STATUS EFIAPI TakeoverLoaderEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);

inline constexpr CHAR16 kReturningAppLine[] = u"Hello from the returning application.\r\n";
inline constexpr CHAR16 kFailingAppLine[] = u"The failing application gives up.\r\n";
inline constexpr CHAR16 kFailingAppExitData[] = u"Cannot continue";
inline constexpr CHAR16 kTakeoverLoaderLine[] = u"Loading the operating system.\r\n";
inline constexpr UINT8 kTakeoverLoaderPostCode = 0xEB;
