// The text forms of device nodes and paths as the UEFI specification defines them for
// EFI_DEVICE_PATH_TO_TEXT_PROTOCOL ("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)").
// Shortcut forms (PciRoot, Serial, ...) only with AllowShortcuts; DisplayOnly picks the
// shorter forms. A malformed node ends the text.
#pragma once

#include <string>

#include "uefi/device_path.h"

namespace sim {

struct PathTextOptions {
  bool display_only = false;
  bool allow_shortcuts = true;
};

std::string UefiNodeText(const EFI_DEVICE_PATH_PROTOCOL* node, PathTextOptions options);
std::string UefiPathText(const EFI_DEVICE_PATH_PROTOCOL* path, PathTextOptions options);

}  // namespace sim
