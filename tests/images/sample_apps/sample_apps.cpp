// The sample applications (see sample_apps.h).
#include "tests/images/sample_apps/sample_apps.h"

#include "uefi/protocols/simple_text.h"

// Two entry points write a line to the console and then end differently: one returns success, the
// other leaves through Exit with EFI_ABORTED and a pool copy of its text.
EFI_STATUS EFIAPI ReturningAppEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* SystemTable) {
  SystemTable->ConOut->OutputString(SystemTable->ConOut, kReturningAppLine);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FailingAppEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  SystemTable->ConOut->OutputString(SystemTable->ConOut, kFailingAppLine);
  // Exit data is pool the starter frees.
  void* data = nullptr;
  if (EFI_ERROR(SystemTable->BootServices->AllocatePool(EfiBootServicesData, sizeof(kFailingAppExitData), &data)))
    return EFI_ABORTED;
  auto* text = static_cast<CHAR16*>(data);
  // sizeof counts the terminating null, so 16 characters (32 bytes) are copied and the exit data
  // stays a terminated string.
  for (UINTN i = 0; i < sizeof(kFailingAppExitData) / sizeof(CHAR16); ++i) text[i] = kFailingAppExitData[i];
  SystemTable->BootServices->Exit(ImageHandle, EFI_ABORTED, sizeof(kFailingAppExitData), text);
  return EFI_ABORTED;
}
