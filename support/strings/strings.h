// UTF-16 and 8-bit string helpers. Comparisons return the difference of the first
// differing characters taken as unsigned values (0 when equal). The bounded operations
// refuse sizes above kStringLimit characters.
#pragma once

#include "uefi/base_types.h"
#include "uefi/status.h"

inline constexpr UINTN kStringLimit = 1000000;

INTN WideCompare(const CHAR16* A, const CHAR16* B);
INTN WideCompareN(const CHAR16* A, const CHAR16* B, UINTN Count);
const CHAR16* WideFind(const CHAR16* Haystack, const CHAR16* Needle);
INTN NarrowCompare(const CHAR8* A, const CHAR8* B);
INTN NarrowCompareN(const CHAR8* A, const CHAR8* B, UINTN Count);
UINTN WideLengthBounded(const CHAR16* String, UINTN Max);

EFI_STATUS WideCopyChecked(CHAR16* Destination, UINTN DestinationMax, const CHAR16* Source);
[[nodiscard]] EFI_STATUS WideAppendChecked(CHAR16* Destination, UINTN DestinationMax, const CHAR16* Source);
[[nodiscard]] EFI_STATUS WideAppendCountChecked(CHAR16* Destination, UINTN DestinationMax, const CHAR16* Source,
                                                UINTN Count);
