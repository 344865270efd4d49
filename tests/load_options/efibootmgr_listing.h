// efibootmgr -v run over a state folder (the efivarfs layout), as an operating system
// lists a machine's boot variables, and one line of its listing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace efibootmgr_testing {

inline bool EfibootmgrInstalled() { return std::system("command -v efibootmgr >/dev/null 2>&1") == 0; }

inline std::string Efibootmgr(const std::filesystem::path& state) {
  std::string command = "EFIVARFS_PATH='" + state.string() + "/' efibootmgr -v 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "<efibootmgr did not start>";
  char chunk[4096];
  std::size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  pclose(pipe);
  return out;
}

// The first line of the listing that starts with `start`.
inline std::string LineOf(const std::string& listing, const std::string& start) {
  std::size_t at = listing.compare(0, start.size(), start) == 0 ? 0 : listing.find("\n" + start);
  if (at == std::string::npos) return "<no line " + start + ">";
  if (at != 0) ++at;
  std::size_t end = listing.find('\n', at);
  return listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace efibootmgr_testing
