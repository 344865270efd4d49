// Checks the shape of a machine description's JSON text before the document is built:
// nesting no deeper than kMaxJsonDepth (the parsed value and the readers of the
// description recurse over it) and no key twice in one object (which JSON readers
// otherwise resolve silently by keeping one of them). A problem is a MachineError with
// the JSON pointer of the offending value.
#pragma once

#include <cstddef>
#include <string>

namespace sim {

inline constexpr std::size_t kMaxJsonDepth = 256;

// Throws MachineError; syntax errors are left to the parser that follows.
void CheckJsonShape(const std::string& text);

}  // namespace sim
