// Command-line helpers shared by fwsim's commands: option parsing, loading a machine
// description and building its platform with errors turned into one-line failures.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/machine/machine.h"
#include "sim/platform/platform.h"

namespace fwsim {

// Thrown by the helpers; main prints "fwsim: <what>" and exits with `status`.
class CommandError : public std::runtime_error {
 public:
  CommandError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

struct ParsedArguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // "--state" -> "DIR"
  std::set<std::string> flags;                // "--stats"

  bool Has(const std::string& option) const { return values.count(option) || flags.count(option); }
  std::string Value(const std::string& option, const std::string& fallback = {}) const;
};

// `with_value` options take the next argument ("--state DIR" or "--state=DIR");
// `flags` take none. Anything else starting with "-" is an error (status 2).
ParsedArguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& with_value,
                               const std::set<std::string>& flags);

// The platform options every machine-running command takes: --state DIR and --images DIR
// (which must be a folder).
sim::PlatformOptions PlatformOptionsFrom(const ParsedArguments& parsed);
// "FILE: /json/path: problem"; a path inside a device adds the device's "name":
// "FILE: /devices/3/size (device \"usb-stick\"): problem".
std::string MachineErrorText(const std::string& file, const sim::MachineError& error);
// Loads a machine file; a problem becomes MachineErrorText (status 2).
sim::Machine LoadMachine(const std::string& file);
// Builds the platform; a description or state folder problem becomes one line (status 2).
std::unique_ptr<sim::Platform> BuildPlatform(const sim::Machine& machine, sim::PlatformOptions options);
// Writes JSON to a temporary file beside `file` and renames it (status 1 on failure).
void WriteJsonFile(const std::filesystem::path& file, const nlohmann::json& value);

}  // namespace fwsim
