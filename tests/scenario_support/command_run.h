// Running a command line as a test does (fwsim, efibootmgr): its exit status and what it
// printed on both streams (together or apart), and reading a whole file it wrote.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace scenario_support {

struct Outcome {
  int status;  // the exit status; -1 when the command did not exit normally
  std::string output;
};

// A command line as the shell runs it, with what it printed on standard output.
inline Outcome RunShell(const std::string& command_line) {
  Outcome outcome{-1, ""};
  FILE* pipe = popen(command_line.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char chunk[4096];
  std::size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) outcome.output.append(chunk, got);
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Both streams together, in the order the command wrote them.
inline Outcome RunCommand(const std::string& command) { return RunShell(command + " 2>&1"); }

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct SeparateOutcome {
  int status;
  std::string out;
  std::string err;
};

// The two streams apart; standard error passes through `err_file`, which the caller owns.
inline SeparateOutcome RunCommandSeparately(const std::string& command, const std::filesystem::path& err_file) {
  const Outcome run = RunShell(command + " 2>'" + err_file.string() + "'");
  return {run.status, run.output, ReadFile(err_file)};
}

}  // namespace scenario_support
