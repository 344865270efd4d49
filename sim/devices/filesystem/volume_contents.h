// The files and folders a host folder volume shows, walked as the volume itself resolves
// names: the host folder's entries and the placed files (which stand in for host files of
// the same place), links followed only while they stay inside the folder. The disk image
// of the volume is made from this list, so its FAT holds what SimpleFileSystem serves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/devices/filesystem/host_folder_volume.h"

namespace sim {

struct VolumeEntry {
  std::filesystem::path relative;  // below the volume's root, host spelling
  bool directory = false;
  std::filesystem::path host;                         // a host file's path (empty for a placed file)
  const std::vector<std::uint8_t>* placed = nullptr;  // a placed file's contents
};

// Bounds that keep a folder with link loops or millions of files from hanging a build.
inline constexpr std::size_t kMaxVolumeDepth = 128;
inline constexpr std::size_t kMaxVolumeEntries = 100000;

// Parents come before their entries, names in order. Throws std::invalid_argument past the bounds.
std::vector<VolumeEntry> ListVolumeContents(const VolumeSettings& settings);

}  // namespace sim
