// Key scripts: the keys a person would press, written in a text file (docs/key-script.md).
//
//   # to the boot options and back
//   down enter        # a key by name, several on a line
//   down*3            # a key repeated
//   "My option"       # characters typed one by one
//
// Names are those of machine descriptions (key_names.h). A line that cannot be read is
// an error naming the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The keys ((scan << 16) | char), or nullopt with `error` set.
std::optional<std::vector<std::uint32_t>> ParseKeyScript(std::string_view text, std::string* error);

}  // namespace sim
