// Names of option variables: "Boot####" and "Driver####" with four upper-case
// hexadecimal digits (number 10 is Boot000A).
#pragma once

#include "uefi/base_types.h"

enum class OptionKind { Boot, Driver };

struct OptionVariableName {
  CHAR16 Text[16];
};

OptionVariableName MakeOptionVariableName(OptionKind Kind, UINT16 Number);

inline OptionVariableName BootOptionName(UINT16 Number) { return MakeOptionVariableName(OptionKind::Boot, Number); }
