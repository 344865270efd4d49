#include "boot_manager/load_options/option_variable_name.h"

namespace {

constexpr CHAR16 kHexDigits[] = u"0123456789ABCDEF";

}  // namespace

// The text the print engine gives for "Boot%04x" or "Driver%04x", put together directly:
// a pass names every option it looks at, and the engine's directive parsing was most of
// that cost.
OptionVariableName MakeOptionVariableName(OptionKind Kind, UINT16 Number) {
  OptionVariableName name = {};
  const CHAR16* prefix = Kind == OptionKind::Boot ? u"Boot" : u"Driver";
  UINTN length = 0;
  for (; prefix[length] != 0; ++length) name.Text[length] = prefix[length];
  for (int shift = 12; shift >= 0; shift -= 4) name.Text[length++] = kHexDigits[(Number >> shift) & 0xF];
  return name;
}
