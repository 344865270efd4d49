/*
 * Keeps the commands in a map sorted by name, where registering a name again replaces its entry.
 */
#include <algorithm>
#include <cstdio>
#include <map>

#include "tools/fwsim/commands/command.h"

namespace fwsim {
namespace {
std::map<std::string, Command>& Table() {
  // Created on first call, so commands registered during static initialisation find it ready.
  static std::map<std::string, Command> table;
  return table;
}
}  // namespace

bool RegisterCommand(Command command) {
  // Copied first, because `command` is moved from next.
  std::string name = command.name;
  Table()[name] = std::move(command);
  return true;
}

const Command* FindCommand(const std::string& name) {
  auto found = Table().find(name);
  return found == Table().end() ? nullptr : &found->second;
}

std::vector<const Command*> Commands() {
  std::vector<const Command*> commands;
  for (const auto& [name, command] : Table()) commands.push_back(&command);
  return commands;
}

int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "fwsim: %s\n", message.c_str());
  return status;
}

}  // namespace fwsim
