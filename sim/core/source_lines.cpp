/*
 * Turns code addresses into function names and source positions by running addr2line and reading
 * its output. HostSourceLines groups addresses by loaded module, makes them module offsets and
 * passes each group to FileSourceLines, which runs the tool once and pairs two output lines with
 * each address. Both return one entry per input address, in input order, and leave entries they
 * cannot fill empty.
 */
#include "sim/core/source_lines.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>

namespace sim {
namespace {

// The command goes through a shell, so a quote inside the text closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string SourceRelative(const std::string& file) {
  // The trailing slash keeps a sibling folder whose name merely starts with the root's name from
  // matching.
  const std::string root = std::string(SELVANE_SOURCE_DIR) + "/";
  return file.rfind(root, 0) == 0 ? file.substr(root.size()) : file;
}

// "file.cpp:59 (discriminator 2)" -> file, line.
void SplitLocation(const std::string& location, SourceLine& out) {
  std::string text = location.substr(0, location.find(" ("));
  // The last colon is the one before the line number; earlier ones may belong to the path.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return;
  out.file = SourceRelative(text.substr(0, colon));
  // strtoul yields 0 for a "?", which is the value for an unknown line.
  out.line = static_cast<unsigned>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
  if (out.file == "??") out.file.clear();
}

}  // namespace

std::string SourceLine::Text() const {
  if (!Known()) return {};
  if (file.empty() || line == 0) return function;
  return function + " (" + file + ":" + std::to_string(line) + ")";
}

std::vector<SourceLine> FileSourceLines(const std::filesystem::path& symbols,
                                        const std::vector<std::uint64_t>& addresses) {
  std::vector<SourceLine> lines(addresses.size());
  if (addresses.empty()) return lines;
  // -f prints the function name on a line of its own before the location, which the reading loop
  // relies on; -C demangles it.
  std::string command = "addr2line -f -C -e " + Quoted(symbols.string());
  char text[32];
  for (std::uint64_t address : addresses) {
    std::snprintf(text, sizeof text, " 0x%llx", static_cast<unsigned long long>(address));
    command += text;
  }
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return lines;
  char buffer[4096];
  for (auto& line : lines) {
    // A tool that is absent or stops early ends the output here, and the remaining entries stay
    // empty.
    if (fgets(buffer, sizeof buffer, pipe) == nullptr) break;
    line.function = std::string(buffer).substr(0, std::string(buffer).find('\n'));
    if (fgets(buffer, sizeof buffer, pipe) == nullptr) break;
    SplitLocation(std::string(buffer).substr(0, std::string(buffer).find('\n')), line);
  }
  pclose(pipe);
  return lines;
}

std::vector<SourceLine> HostSourceLines(const std::vector<const void*>& addresses) {
  // One lookup per module, with the addresses as offsets into it.
  std::map<std::string, std::vector<std::size_t>> by_module;
  // A skipped address keeps offset 0 but joins no group, so that 0 is not looked up.
  std::vector<std::uint64_t> offsets(addresses.size());
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    Dl_info info{};
    if (addresses[i] == nullptr || dladdr(addresses[i], &info) == 0 || info.dli_fname == nullptr) continue;
    // A return address points after the call: one byte back is inside the call.
    offsets[i] = reinterpret_cast<std::uintptr_t>(addresses[i]) - reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1;
    // The main program's name is as it was started, which may be relative to another folder.
    std::error_code error;
    const std::string module = std::filesystem::exists(info.dli_fname, error) ? info.dli_fname : "/proc/self/exe";
    by_module[module].push_back(i);
  }
  std::vector<SourceLine> lines(addresses.size());
  for (const auto& [module, indexes] : by_module) {
    std::vector<std::uint64_t> module_offsets;
    for (std::size_t i : indexes) module_offsets.push_back(offsets[i]);
    std::vector<SourceLine> found = FileSourceLines(module, module_offsets);
    // Result k belongs to the address at indexes[k]. If a module holds addresses 0 and 2, found[1]
    // goes to lines[2].
    for (std::size_t k = 0; k < indexes.size(); ++k) lines[indexes[k]] = found[k];
  }
  return lines;
}

}  // namespace sim
