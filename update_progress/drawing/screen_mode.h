// Choice of the graphics mode the update screens are laid out for.
#pragma once

#include "uefi/protocols/graphics_output.h"

inline constexpr UINT32 kPreferredScreenWidth = 1024;
inline constexpr UINT32 kPreferredScreenHeight = 768;

// Switches to the first 1024 x 768 mode unless the current mode already is one.
// EFI_NOT_FOUND (and no mode change) when the screen has no such mode.
EFI_STATUS SelectScreenMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* Graphics);
