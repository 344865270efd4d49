// Prints a few texts composed by the firmware's print engine, the way the driver and the
// update page compose them, so a reader of the demo sees the engine's own output.
#include <cstdio>
#include <string>

#include "support/print/format.h"
#include "uefi/status.h"
#include "uefi/tables.h"

namespace {

std::string Narrow(const CHAR16* text) {
  std::string out;
  for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

template <typename... Args>
void Show(const CHAR16* format, const char* shown_format, Args... arguments) {
  CHAR16 buffer[128];
  FormatToWideBuffer(buffer, sizeof buffer, format, arguments...);
  std::printf("  %-28s -> \"%s\"\n", shown_format, Narrow(buffer).c_str());
}

}  // namespace

int main() {
  EFI_TIME time{2026, 12, 15, 9, 30, 0, 0, 0, 0, 0, 0};
  Show(u"Boot%04x", "Boot%04x, 10", 10);
  Show(u"%g", "%g, EFI_GLOBAL_VARIABLE", &EFI_GLOBAL_VARIABLE);
  Show(u"%r", "%r, EFI_NOT_FOUND", EFI_NOT_FOUND);
  Show(u"Progress %3d%%", "Progress %3d%%, 7", 7);
  Show(u"%,d bytes", "%,d bytes, 1234567", 1234567);
  Show(u"%t", "%t, 2026-12-15 09:30", &time);
  return 0;
}
