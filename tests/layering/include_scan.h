// Reads the #include lines of the source tree's files, for the suite's layering rules.
#pragma once

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace layering_test {

// The folders that build freestanding into the firmware images.
inline constexpr std::array<const char*, 7> kFirmwareFolders = {
    "uefi", "platform_records", "hw", "support", "boot_manager", "update_progress", "setting_sync"};

struct Include {
  bool angled;
  std::string name;
};

// A row of a rule's table of cases: an include and whether the rule allows it.
struct IncludeCase {
  Include include;
  bool allowed;
};

inline std::vector<Include> IncludesOf(const std::filesystem::path& file) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> includes;
  std::ifstream in(file);
  std::string line;
  std::smatch match;
  while (std::getline(in, line))
    if (std::regex_search(line, match, kInclude)) includes.push_back({match[1] == "<", match[2]});
  return includes;
}

inline bool IsSource(const std::filesystem::path& file) {
  const std::string extension = file.extension().string();
  return extension == ".h" || extension == ".cpp";
}

// True when a quoted include names a header inside one of the Folders (paths like "hw/host").
template <std::size_t N>
bool NamesHeaderIn(const Include& include, const std::array<const char*, N>& folders) {
  return !include.angled && std::any_of(folders.begin(), folders.end(), [&](const char* folder) {
    return include.name.rfind(std::string(folder) + "/", 0) == 0;
  });
}

// True when Path (relative to the source root) lies inside Folder.
inline bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto [end, unused] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

}  // namespace layering_test
