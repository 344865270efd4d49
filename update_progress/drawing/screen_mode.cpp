/*
 * Looks for a 1024 x 768 graphics mode and switches to it, leaving the screen untouched if the
 * current mode already fits or none does.
 */
#include "update_progress/drawing/screen_mode.h"

#include "support/memory/pool.h"

namespace {

// Whether mode ModeNumber is 1024 x 768; a mode that cannot be queried is not.
bool IsPreferredMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* Graphics, UINT32 ModeNumber) {
  UINTN size = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
  if (EFI_ERROR(Graphics->QueryMode(Graphics, ModeNumber, &size, &info)) || info == nullptr) return false;
  const bool preferred =
      info->HorizontalResolution == kPreferredScreenWidth && info->VerticalResolution == kPreferredScreenHeight;
  // QueryMode allocates the description for its caller, so it is freed once both sizes have been
  // compared.
  PoolFree(info);
  return preferred;
}

}  // namespace

EFI_STATUS SelectScreenMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* Graphics) {
  if (Graphics == nullptr || Graphics->Mode == nullptr) return EFI_INVALID_PARAMETER;
  // Checking the current mode first avoids a needless SetMode, which would clear the screen.
  if (IsPreferredMode(Graphics, Graphics->Mode->Mode)) return EFI_SUCCESS;
  for (UINT32 mode = 0; mode < Graphics->Mode->MaxMode; ++mode) {
    if (IsPreferredMode(Graphics, mode)) return Graphics->SetMode(Graphics, mode);
  }
  return EFI_NOT_FOUND;
}
