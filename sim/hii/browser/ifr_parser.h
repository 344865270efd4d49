// Reads a forms package (EFI_HII_PACKAGE_FORMS) into formsets. The bytes are untrusted:
// every opcode must fit the package and its own layout, every scope must close inside
// the package, END must close an open scope; nesting is bounded. A package that breaks
// any of these is refused as a whole with one message naming the opcode and its offset
// (nothing of it is shown). Opcodes the browser does not know are stepped over by their
// length.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/hii/browser/form_model.h"

namespace sim {

inline constexpr unsigned kMaxIfrNesting = 64;

// `package` is the whole package, its 4-byte header included.
std::optional<std::vector<FormSet>> ParseFormsPackage(std::span<const std::uint8_t> package, std::string* error);

}  // namespace sim
