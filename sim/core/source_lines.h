// Code addresses as function and source line, for reports a developer acts on (leaks).
// The simulator's own code is looked up in the module dladdr names; an image's code in
// its symbol file. The lookup runs addr2line (binutils) once per file; without it, or
// without line information, an address stays unnamed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sim {

struct SourceLine {
  std::string function;  // empty when unknown
  std::string file;      // relative to the source tree when inside it
  unsigned line = 0;     // 0 when unknown

  bool Known() const { return !function.empty() && function != "??"; }
  std::string Text() const;  // "Function (dir/file.cpp:59)"
};

// Addresses in the running program (return addresses of host code).
std::vector<SourceLine> HostSourceLines(const std::vector<const void*>& addresses);
// Addresses as the symbol file's own (preferred image base + offset).
std::vector<SourceLine> FileSourceLines(const std::filesystem::path& symbols,
                                        const std::vector<std::uint64_t>& addresses);

}  // namespace sim
