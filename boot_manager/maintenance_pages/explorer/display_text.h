// Texts of the explorer's list that come from a volume (labels, file names): what the
// console cannot show as a character is shown as "?".
#pragma once

#include "uefi/base_types.h"

// Replaces, in place, every control character (below 0x20, 0x7F to 0x9F) and every
// lone UTF-16 surrogate by "?".
void MakePrintable(CHAR16* Text);
