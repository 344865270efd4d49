/*
 * Takes a command from its raw arguments to a built platform and writes its JSON results.
 * ParseArguments sorts the arguments into positionals, values and flags, PlatformOptionsFrom reads
 * the folders from them, and LoadMachine and BuildPlatform do the rest. Simulator errors about the
 * description or the state are caught here and thrown again as CommandError, so a caller has one
 * type to handle.
 */
#include "tools/fwsim/arguments.h"

#include <fstream>

namespace fwsim {

std::string ParsedArguments::Value(const std::string& option, const std::string& fallback) const {
  auto found = values.find(option);
  return found == values.end() ? fallback : found->second;
}

ParsedArguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& with_value,
                               const std::set<std::string>& flags) {
  ParsedArguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" count as positional.
    if (arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    std::string name = arg, value;
    bool inline_value = false;
    // Only the first "=" splits, so "--state=a=b" gives the name "--state" and the value "a=b".
    if (auto equals = arg.find('='); equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      inline_value = true;
    }
    if (with_value.count(name)) {
      if (!inline_value) {
        if (i + 1 >= args.size()) throw CommandError(2, name + " needs a value");
        // The next argument is taken whatever it looks like, even with a leading "-", and the
        // increment keeps the loop from reading it again.
        value = args[++i];
      }
      if (value.empty()) throw CommandError(2, name + " needs a value");
      // A repeated option keeps its last value.
      parsed.values[name] = value;
    } else if (flags.count(name) && !inline_value) {
      parsed.flags.insert(name);
    } else {
      throw CommandError(2, "unknown option \"" + arg + "\"");
    }
  }
  return parsed;
}

sim::PlatformOptions PlatformOptionsFrom(const ParsedArguments& parsed) {
  sim::PlatformOptions options;
  options.state_dir = parsed.Value("--state");
  options.images_dir = parsed.Value("--images");
  if (!options.images_dir.empty() && !std::filesystem::is_directory(options.images_dir))
    throw CommandError(2, options.images_dir.string() + ": not a folder");
  return options;
}

namespace {

// "/devices/3/media" -> "/devices/3/media (device \"usb-stick\")": a device is found by its
// name more easily than by its index. The file is read again; anything odd leaves the
// path as it is.
std::string WhereInMachine(const std::string& file, const std::string& json_path) {
  constexpr std::string_view kDevices = "/devices/";
  if (json_path.rfind(kDevices, 0) != 0) return json_path;
  std::size_t end = kDevices.size();
  while (end < json_path.size() && json_path[end] >= '0' && json_path[end] <= '9') ++end;
  // At least one digit is needed for an index, and the limit of six keeps std::stoul from
  // overflowing.
  if (end == kDevices.size() || end - kDevices.size() > 6) return json_path;
  const std::size_t index = std::stoul(json_path.substr(kDevices.size(), end - kDevices.size()));
  std::ifstream in(file, std::ios::binary);
  // With exceptions off, unreadable or broken JSON gives a discarded value, which fails the
  // is_object test below.
  const nlohmann::json machine = nlohmann::json::parse(in, nullptr, false);
  if (!machine.is_object() || !machine.contains("devices") || !machine["devices"].is_array() ||
      index >= machine["devices"].size())
    return json_path;
  const nlohmann::json& device = machine["devices"][index];
  if (!device.is_object() || !device.contains("name") || !device["name"].is_string()) return json_path;
  return json_path + " (device \"" + device["name"].get<std::string>() + "\")";
}

}  // namespace

std::string MachineErrorText(const std::string& file, const sim::MachineError& error) {
  return file + ": " + WhereInMachine(file, error.JsonPath()) + ": " + error.Problem();
}

sim::Machine LoadMachine(const std::string& file) {
  try {
    return sim::LoadMachineFile(file);
  } catch (const sim::MachineError& error) {
    throw CommandError(2, MachineErrorText(file, error));
  }
}

std::unique_ptr<sim::Platform> BuildPlatform(const sim::Machine& machine, sim::PlatformOptions options) {
  try {
    return std::make_unique<sim::Platform>(machine, std::move(options));
  } catch (const sim::MachineError& error) {
    throw CommandError(2, MachineErrorText(machine.file_name, error));
  } catch (const sim::StateError& error) {
    throw CommandError(2, error.what());
  }
}

void WriteJsonFile(const std::filesystem::path& file, const nlohmann::json& value) {
  std::error_code error;
  // The error is not tested here: if the folder is missing, opening the temporary file fails and
  // that is reported.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << value.dump(2) << "\n";
    // Closing flushes the buffer, so a late write error, such as a full disk, shows in the stream
    // state tested next.
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, error);
      throw CommandError(1, file.string() + ": cannot be written");
    }
  }
  // The old file stays in place until the new text is complete.
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw CommandError(1, file.string() + ": " + error.message());
  }
}

}  // namespace fwsim
