// Paths of the file explorer: a directory path and one more name, with "." and ".."
// steps taken out.
#pragma once

#include "uefi/base_types.h"

// A new pool string: Path, a backslash (none after the root "\"), Name, normalised in
// one pass: "\x\..\" becomes "\", "\.\" becomes "\"; a ".." at the very end is kept, so
// the caller opens the parent directory by that name. A ".." never climbs above the
// start of the path. Null when a text is missing, its size does not fit in UINTN or
// memory runs out.
CHAR16* AppendFileName(const CHAR16* Path, const CHAR16* Name);
