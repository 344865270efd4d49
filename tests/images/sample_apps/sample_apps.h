// Two small applications that the file explorer's scenarios start from a volume: one
// writes a line and returns, the other writes a line and exits with EFI_ABORTED and
// exit data.
#pragma once

#include "uefi/tables.h"

extern "C" EFI_STATUS EFIAPI ReturningAppEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
extern "C" EFI_STATUS EFIAPI FailingAppEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);

inline constexpr CHAR16 kReturningAppLine[] = u"Hello from the returning application.\r\n";
inline constexpr CHAR16 kFailingAppLine[] = u"The failing application gives up.\r\n";
inline constexpr CHAR16 kFailingAppExitData[] = u"Cannot continue";
