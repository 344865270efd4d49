// Files a machine description places on a host folder volume from the build's own
// images, so that a sample machine's partition holds applications that run without
// binaries kept beside the description:
//
//   "volume": { "folder": "disks/laptop-esp", "images": { "EFI/Tools/hello.efi": "ReturningApp" } }
//
// With --images DIR the file holds the bytes of DIR/ReturningApp.efi (the name resolved
// inside DIR as every image name is); without it, the source buffer from which the
// platform loads the host-linked image of that name. Folders a path names that the host
// folder lacks appear on the volume; the names it shares with the host folder take the
// host folder's spelling (names match without regard to case).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "sim/machine/config_node.h"

namespace sim {

// File contents by their place on the volume: the root folder, then each name.
using PlacedFiles = std::map<std::filesystem::path, std::vector<std::uint8_t>>;

// Reads a volume's "images" object for the volume over `root` (a canonical folder).
PlacedFiles ReadPlacedImages(const ConfigNode& images, const std::filesystem::path& root);

}  // namespace sim
