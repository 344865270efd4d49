// Configuration strings between the driver and the forms browser: building and
// comparing configuration headers (GUID=...&NAME=...&PATH=...), and reading or
// replacing the browser's uncommitted copy of a varstore. Returned buffers are
// boot-services pool that the caller frees.
#pragma once

#include "uefi/base_types.h"

// "GUID=" the 16 GUID bytes in memory order, "&NAME=" each name character as four
// digits, "&PATH=" each byte of DriverHandle's device path (end node included), all
// digits lower-case hexadecimal. Each argument may be absent (its section is then
// empty). Null when DriverHandle has no device path or memory runs out.
CHAR16* BuildConfigHeader(const EFI_GUID* Guid, const CHAR16* Name, EFI_HANDLE DriverHandle);

// Whether ConfigString's GUID section (when Guid is given) and NAME section (when Name
// is given) equal those of the header built from them. True when both are absent.
bool ConfigHeaderMatches(const CHAR16* ConfigString, const EFI_GUID* Guid, const CHAR16* Name);

// Without Data: a copy of the browser's current configuration text for the varstore
// (empty when the browser has none), or null. With Data: hands Data to the browser and
// returns it, or null when the browser refuses it.
CHAR16* BrowserData(const EFI_GUID* VariableGuid, const CHAR16* VariableName, const CHAR16* Data);

// Fills Block (BlockSize bytes) with the varstore's current contents in the browser;
// false when the browser or the routing protocol cannot give them.
bool GetBrowserDataBlock(const EFI_GUID* VariableGuid, const CHAR16* VariableName, UINTN BlockSize, UINT8* Block);

// The header that turns a bare list of configuration elements into a full response.
inline constexpr CHAR16 kPlaceholderConfigHeader[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00";
