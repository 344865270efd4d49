// Device kind "unicode-collation": the platform's EFI_UNICODE_COLLATION_PROTOCOL2 for
// English ("en"): case-insensitive comparison and wildcard matching over ASCII and
// Latin-1 letters, and FAT 8.3 name conversion.
//
//   { "kind": "unicode-collation" }
#pragma once

#include <string>

#include "uefi/protocols/unicode_collation.h"

namespace sim {

// Case folding used by every member (upper case of ASCII and Latin-1 letters).
CHAR16 CollationUpper(CHAR16 c);
CHAR16 CollationLower(CHAR16 c);

// The protocol instance (usable without a platform, e.g. by the file system model).
EFI_UNICODE_COLLATION_PROTOCOL* UnicodeCollation();

}  // namespace sim
