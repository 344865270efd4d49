// The disk image of a described medium, made with Debian's tools: sfdisk (libfdisk)
// writes the partition table the description's partitions give (a GPT with its
// protective MBR and backup, or an MBR with the partitions' disk signature), mkfs.fat
// a FAT file system (FAT32 where the size allows, FAT16 or FAT12 below) on each region
// with a volume, and mcopy the volume's files into it. The image is a sparse file kept in
// the disk cache by the hash of everything it is made from (layout, labels, every
// file's name and bytes), so an unchanged machine boots without making it again.
#pragma once

#include <filesystem>

#include "sim/devices/storage/storage_media.h"

namespace sim {

// The image's path, or empty when the medium has neither partitions nor volumes. A file
// whose name FAT cannot hold (a control character, one of "*/:<>?\|) is served by the
// volume but left off the image, and `notes` names it. Throws std::invalid_argument naming
// the partition and the tool when the image cannot be made.
std::filesystem::path MakeDiskImage(const StorageSettings& settings, std::vector<std::string>& notes);

// A FAT volume label for `label`: upper case, at most 11 characters a FAT label may hold,
// or empty when it has none.
std::string FatLabel(const std::u16string& label);

}  // namespace sim
