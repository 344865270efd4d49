// What the platform's boot manager makes of a load option's device path before it
// loads anything: a short-form path is expanded against the devices present (a hard
// drive node by its partition signature, a USB WWID or USB class node by the USB
// devices' descriptors, a file path alone by every file system, removable media first),
// and a path that ends at a device rather than a file is booted through the
// removable-media default file \EFI\BOOT\BOOTX64.EFI of the file system on that device
// (or below it), or through the device's load-file protocol.
#pragma once

#include <string>
#include <vector>

#include "sim/protocols/device_path_bytes.h"

namespace sim {

class Platform;

inline constexpr char16_t kRemovableMediaFile[] = u"\\EFI\\BOOT\\BOOTX64.EFI";

struct BootTarget {
  enum class Kind { File, LoadFile };
  Kind kind;
  PathBytes path;  // a full device path: the device's nodes, then the file's (File)
};

struct BootPathExpansion {
  std::vector<BootTarget> targets;  // in the order they are tried
  std::string problem;              // why there is none, when there is none
};

// The targets of an option's path (its first instance). Whole devices are connected
// (ConnectController, recursively) before their file systems are looked for.
BootPathExpansion ExpandBootPath(Platform& platform, const PathBytes& option_path);

}  // namespace sim
