// Boot options for the built-in shell application of the platform's firmware volumes:
// one option per volume that holds it, and the rebuild of a shell option whose volume
// went away from another volume holding the same file.
#pragma once

#include "uefi/status.h"

// Name buffers of shell options, in characters, terminator included.
inline constexpr UINTN kShellNameCharacters = 128;

// The firmware-volume pass of the enumeration. Returns the status of the volume search.
EFI_STATUS BuildShellOptions();

// Writes option variable Name with Attributes and Description for the shell file of the
// first volume whose file has CRC32 Crc and whose path no BootOrder option names yet.
// EFI_NOT_FOUND when no volume served; the status of the write otherwise.
[[nodiscard]] EFI_STATUS RebuildShellOption(const CHAR16* Name, UINT32 Attributes, const CHAR16* Description,
                                            UINT32 Crc);
