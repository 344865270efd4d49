/*
 * Formats an option's kind and number into a fixed-size name returned by value, so callers have
 * nothing to free.
 */
#include "boot_manager/load_options/option_variable_name.h"

#include "support/print/format.h"

OptionVariableName MakeOptionVariableName(OptionKind Kind, UINT16 Number) {
  OptionVariableName name = {};
  const CHAR16* format = Kind == OptionKind::Boot ? u"Boot%04x" : u"Driver%04x";
  FormatToWideBuffer(name.Text, sizeof(name.Text), format, Number);
  return name;
}
