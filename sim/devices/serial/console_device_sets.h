// The console device sets that a console splitter publishes: ConInDev, ConOutDev and
// ErrOutDev (EFI_GLOBAL_VARIABLE, volatile, boot-service and runtime access), each a
// multi-instance device path holding every device that can take that console role, in
// the order the devices were found. Console devices of the machine (serial terminals,
// "console-device" entries) add their paths here when they are installed.
#pragma once

#include <string>
#include <vector>

#include "sim/machine/config_node.h"
#include "sim/protocols/device_path_bytes.h"

namespace sim {

class Platform;

// Which console roles a device takes.
struct ConsoleRoles {
  bool input = false;   // ConInDev
  bool output = false;  // ConOutDev
  bool error = false;   // ErrOutDev
};

// `console`: a list of "in", "out", "err" (default: all three, or `fallback`).
ConsoleRoles ReadConsoleRoles(const ConfigNode& entry, ConsoleRoles fallback);
// The roles as the report lists them.
std::vector<std::string> ConsoleRoleNames(const ConsoleRoles& roles);

// Appends `path` as an instance of the device set variable of each role (a path that
// is already an instance is not added twice). Throws std::invalid_argument when a set
// cannot be written (a seed of that name with other attributes).
void PublishConsoleDevice(Platform& platform, const PathBytes& path, const ConsoleRoles& roles);

}  // namespace sim
