// efibootmgr -v run over a state folder (the efivarfs layout), as an operating system
// lists a machine's boot variables, and one line of its listing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/scenario_support/command_run.h"

namespace efibootmgr_testing {

inline bool EfibootmgrInstalled() { return std::system("command -v efibootmgr >/dev/null 2>&1") == 0; }

inline std::string Efibootmgr(const std::filesystem::path& state) {
  const scenario_support::Outcome run =
      scenario_support::RunCommand("EFIVARFS_PATH='" + state.string() + "/' efibootmgr -v");
  if (run.status == -1 && run.output.empty()) return "<efibootmgr did not start>";
  return run.output;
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
