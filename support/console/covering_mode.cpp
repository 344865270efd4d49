// FindCoveringMode: the smallest graphics mode that covers a size, in two passes (same
// aspect ratio first, then any).
#include "support/console/console_text_mode.h"
#include "support/memory/pool.h"

namespace {

UINT32 GreatestCommonDivisor(UINT32 A, UINT32 B) {
  while (B != 0) {
    UINT32 rest = A % B;
    A = B;
    B = rest;
  }
  return A;
}

}  // namespace

[[nodiscard]] EFI_STATUS FindCoveringMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* Graphics, UINT32 MinWidth, UINT32 MinHeight,
                                          UINT32* Mode, UINT32* Width, UINT32* Height) {
  if (Graphics == nullptr || Graphics->Mode == nullptr || Mode == nullptr || Width == nullptr || Height == nullptr)
    return EFI_INVALID_PARAMETER;
  // A zero size has no aspect ratio to compare (and would divide by zero).
  if (MinWidth == 0 || MinHeight == 0) return EFI_INVALID_PARAMETER;
  const UINT32 divisor = GreatestCommonDivisor(MinWidth, MinHeight);
  for (int pass = 0; pass < 2; ++pass) {
    bool found = false;
    UINT32 bestMode = 0, bestWidth = 0, bestHeight = 0;
    for (UINT32 mode = 0; mode < Graphics->Mode->MaxMode; ++mode) {
      UINTN size = 0;
      EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
      if (EFI_ERROR(Graphics->QueryMode(Graphics, mode, &size, &info)) || info == nullptr) continue;
      const UINT32 width = info->HorizontalResolution;
      const UINT32 height = info->VerticalResolution;
      PoolFree(info);
      if (width < MinWidth || height < MinHeight) continue;
      if (pass == 0 && (width / divisor != MinWidth / divisor || height / divisor != MinHeight / divisor)) continue;
      if (!found || width < bestWidth || (width == bestWidth && height <= bestHeight)) {
        found = true;
        bestMode = mode;
        bestWidth = width;
        bestHeight = height;
      }
    }
    if (found) {
      *Mode = bestMode;
      *Width = bestWidth;
      *Height = bestHeight;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
