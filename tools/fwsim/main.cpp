// fwsim: runs our firmware on a simulated machine. `fwsim --help` lists the commands.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/fwsim/arguments.h"
#include "tools/fwsim/commands/command.h"

namespace {

void PrintHelp() {
  std::printf(
      "fwsim - run the firmware components on a simulated machine\n"
      "\n"
      "usage: fwsim COMMAND [ARGUMENTS]\n"
      "       fwsim help COMMAND      (or fwsim COMMAND --help)\n"
      "       fwsim --version         (the version of fwsim and of the images it builds with)\n"
      "\n"
      "commands:\n");
  // Names are padded to ten columns so that the summaries line up; a longer name pushes its own
  // summary to the right.
  for (const auto* command : fwsim::Commands())
    std::printf("  %-10s %s\n", command->name.c_str(), command->summary.c_str());
  std::printf(
      "\n"
      "A machine description (JSON, see docs/machine-description.md) names the variables,\n"
      "HOBs, PCDs, CMOS, memory windows, images and devices of the machine. The state folder\n"
      "keeps its non-volatile variables in the efivarfs layout between runs, so\n"
      "`EFIVARFS_PATH=STATE/ efibootmgr -v` lists its boot options.\n"
      "\n"
      "exit status: 0 success, 1 the run failed, 2 bad arguments or a bad input file\n");
}

// Returns the process exit status. The global options and "help" are matched before the command
// table is searched, so a command with one of those names could not be reached.
int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    PrintHelp();
    // Both cases print the same help, but a call without a command counts as bad arguments (2),
    // while a request for help succeeds (0).
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version") {
    std::printf("fwsim %s\n", SELVANE_VERSION);
    return 0;
  }
  if (args[0] == "help") {
    if (args.size() < 2) {
      PrintHelp();
      return 0;
    }
    const auto* command = fwsim::FindCommand(args[1]);
    if (!command) return fwsim::Fail(2, "unknown command \"" + args[1] + "\" (fwsim --help lists them)");
    std::printf("%s\n", command->usage.c_str());
    return 0;
  }
  const auto* command = fwsim::FindCommand(args[0]);
  if (!command) return fwsim::Fail(2, "unknown command \"" + args[0] + "\" (fwsim --help lists them)");
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // The whole argument list is searched before the command runs, so "--help" in last place still
  // prints the usage and nothing is executed. It also means that "-h" cannot be passed to a
  // command as an option's value.
  for (const auto& arg : rest) {
    if (arg == "--help" || arg == "-h") {
      std::printf("%s\n", command->usage.c_str());
      return 0;
    }
  }
  return command->run(rest);
}

}  // namespace

// Handlers are tried in order, so CommandError comes first to keep the status it carries; other
// exceptions end with status 1. Catching them here turns a failure into a message and an exit
// status instead of std::terminate.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const fwsim::CommandError& error) {
    return fwsim::Fail(error.Status(), error.what());
  } catch (const std::exception& error) {
    return fwsim::Fail(1, error.what());
  } catch (...) {
    return fwsim::Fail(1, "unexpected failure");
  }
}
