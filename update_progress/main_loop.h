// The application's polling loop: runs the update on its first pass, then follows the
// pointer and the keys until the button is used or the time runs out.
#pragma once

#include "uefi/protocols/simple_text.h"
#include "update_progress/update_progress_state.h"

inline constexpr UINTN kMaxPasses = 1000;
inline constexpr UINTN kPassMicroseconds = 5000;
// Pointer movement is scaled by this many pixels per millimetre of device resolution.
inline constexpr INT64 kPointerSpeed = 8;

// Runs passes until ExitRequested; returns the status of the last provider call, or
// the provider's failure.
[[nodiscard]] EFI_STATUS RunMainLoop(UpdateProgressState& App);

// Key bits of one key stroke (0 for keys no control can use).
UINT32 TranslateKey(const EFI_INPUT_KEY& Key);
