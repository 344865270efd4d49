// fwsim sub-commands. Each lives in its own file under tools/fwsim/commands/ and adds
// itself to the command table:
//
//   int RunDecode(const std::vector<std::string>& args);   // args after the command name
//   FWSIM_COMMAND(decode, "print a device path or load option as text",
//                 "fwsim decode path|option HEX|@FILE\n...details...", RunDecode);
//
// A command returns the process exit status: 0 success, 1 the run failed, 2 bad
// arguments or a bad input file. Errors are one line on stderr ("fwsim: ..."); a
// command never lets an exception escape.
#pragma once

#include <string>
#include <vector>

namespace fwsim {

using CommandFunction = int (*)(const std::vector<std::string>& args);

struct Command {
  std::string name;
  std::string summary;  // one line for `fwsim --help`
  std::string usage;    // full text for `fwsim help <name>` / `fwsim <name> --help`
  CommandFunction run;
};

bool RegisterCommand(Command command);
const Command* FindCommand(const std::string& name);
std::vector<const Command*> Commands();  // sorted by name

// Prints "fwsim: <message>" on stderr and returns `status`.
int Fail(int status, const std::string& message);

}  // namespace fwsim

#define FWSIM_COMMAND(name, summary, usage, function) \
  [[maybe_unused]] static const bool fwsim_command_##name = ::fwsim::RegisterCommand({#name, summary, usage, function})
