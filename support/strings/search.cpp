/*
 * Plain forward substring search and a length scan with a limit; both accept null instead of
 * reading through it.
 */
#include "support/strings/strings.h"

const CHAR16* WideFind(const CHAR16* Haystack, const CHAR16* Needle) {
  if (Haystack == nullptr || Needle == nullptr) return nullptr;
  // An empty needle matches at once, even in an empty haystack.
  if (*Needle == 0) return Haystack;
  for (const CHAR16* start = Haystack; *start != 0; ++start) {
    // Stops at the haystack's NUL too: it never equals a needle character.
    UINTN matched = 0;
    while (Needle[matched] != 0 && start[matched] == Needle[matched]) ++matched;
    if (Needle[matched] == 0) return start;
  }
  return nullptr;
}

UINTN WideLengthBounded(const CHAR16* String, UINTN Max) {
  if (String == nullptr) return 0;
  UINTN length = 0;
  while (length < Max && String[length] != 0) ++length;
  return length;
}
