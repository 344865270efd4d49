// Running a Debian tool (mkfs.fat, mcopy, sfdisk ...) as a child process with an argument
// list (no shell), a time bound and a bound on the size of any file it writes, so that a
// hostile input handed to the tool can neither hang nor flood the simulator.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct ToolLimits {
  std::chrono::milliseconds time{20000};
  std::uint64_t max_file_bytes = UINT64_MAX;  // RLIMIT_FSIZE of the child
  std::string input;                          // written to the tool's standard input
};

struct ToolResult {
  bool ran = false;        // false: the tool is not installed or could not be started
  int exit_code = -1;      // the tool's exit status when it exited
  bool timed_out = false;  // killed at the time bound
  std::string output;      // standard output and error together, at most 64 KiB
  bool Succeeded() const { return ran && !timed_out && exit_code == 0; }
  // One line for an error message: "mkfs.fat: <its last output line>" or why it did not run.
  std::string Problem(const std::string& tool) const;
};

// The full path of `tool` on PATH or in the system folders (/usr/sbin, /sbin), or empty.
std::string FindTool(const std::string& tool);

ToolResult RunTool(const std::vector<std::string>& arguments, const ToolLimits& limits = {});

}  // namespace sim
