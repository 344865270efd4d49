// Entry point of the UpdateProgress application.
#include "update_progress/app_entry.h"

#include "support/services.h"
#include "update_progress/application.h"

[[nodiscard]] EFI_STATUS EFIAPI UpdateProgressEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  SupportInitialize(ImageHandle, SystemTable);
  return RunUpdateProgress(ImageHandle);
}
