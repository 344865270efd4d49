// The volume of a FAT file system found on a raw disk image (a partition, a CD's boot
// image or the whole medium): mcopy (mtools) reads its files out into a folder of the
// disk cache, which the host folder volume then serves read-only. The folder is kept by
// the hash of the image's identity (path, size, modification time) and the region, so an
// unchanged image is read once. A hostile file system cannot hang or flood the run: mcopy
// runs within a time bound and writes no file larger than the region.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/devices/filesystem/host_folder_volume.h"
#include "sim/devices/storage/image_file.h"

namespace sim {

inline constexpr std::chrono::milliseconds kFatReadTime{20000};

// The volume, or nothing with `problem` saying why (no FAT there, mcopy failed ...).
std::optional<VolumeSettings> ReadFatVolume(const ImageFile& image, std::uint64_t offset, std::uint64_t bytes,
                                            std::string& problem);

}  // namespace sim
