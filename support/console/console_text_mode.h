// Putting the console back into a text mode that fits the screen: the screen resolution
// settled from the platform's setting and the graphics modes on offer, the text mode
// whose character grid (glyphs of 8 x 19 pixels) covers it, the attached monitor's
// identity kept in the upper CMOS bank, and the console mode change announced.
#pragma once

#include "uefi/protocols/edid_discovered.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/status.h"

inline constexpr UINTN kGlyphWidth = 8;
inline constexpr UINTN kGlyphHeight = 19;

// Upper CMOS indexes of the monitor data.
inline constexpr UINT8 kCmosMonitorIdFirst = 0x53;  // EDID bytes 8 to 11 at 0x53 to 0x56
inline constexpr UINT8 kCmosMonitorSizeClass = 0x57;

// The text mode that fits the screen of the console output, set; then the console is
// cleared (unless a console control switched it to text), the cursor shown and the
// mode change announced. EFI_UNSUPPORTED when the console output has no graphics.
EFI_STATUS SetTextModeForScreen();

// The screen resolution for the graphics output on Handle: the console resolution
// setting (when the platform enables it, else 640 x 480) when a graphics mode has that
// size, else the smallest mode covering 1024 x 768, else graphics mode 0.
[[nodiscard]] EFI_STATUS ResolveConsoleResolution(EFI_HANDLE Handle, UINT32* Width, UINT32* Height);

// The graphics mode of the smallest width (then height) that is at least MinWidth x
// MinHeight, preferring modes of the same aspect ratio. EFI_NOT_FOUND when none is,
// EFI_INVALID_PARAMETER for a zero size.
[[nodiscard]] EFI_STATUS FindCoveringMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* Graphics, UINT32 MinWidth, UINT32 MinHeight,
                                          UINT32* Mode, UINT32* Width, UINT32* Height);

// The monitor's preferred resolution from its EDID (first detailed timing, else the
// first DisplayID Type I or VII timing of an extension block; 0 when none), and its
// identity and size class written to the upper CMOS bank. EFI_INVALID_PARAMETER for
// an EDID shorter than its base block.
[[nodiscard]] EFI_STATUS ReadMonitorResolution(const EFI_EDID_DISCOVERED_PROTOCOL* EdidDiscovered, UINT32* Width,
                                               UINT32* Height);

// Installs ConsoleModeChangedProtocol anew on a new handle (after taking it off every
// handle that has it).
void SignalConsoleModeChange();
