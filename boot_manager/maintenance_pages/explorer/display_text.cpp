// MakePrintable: names from a volume made safe to show on the console.
#include "boot_manager/maintenance_pages/explorer/display_text.h"

namespace {

bool IsControl(CHAR16 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool IsHighSurrogate(CHAR16 c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(CHAR16 c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

void MakePrintable(CHAR16* Text) {
  if (Text == nullptr) return;
  for (CHAR16* at = Text; *at != 0; ++at) {
    if (IsHighSurrogate(at[0]) && IsLowSurrogate(at[1])) {
      ++at;  // a whole pair stays
      continue;
    }
    if (IsControl(*at) || IsHighSurrogate(*at) || IsLowSurrogate(*at)) *at = u'?';
  }
}
