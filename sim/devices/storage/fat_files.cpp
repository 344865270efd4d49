/*
 * Turns a FAT region of an image into a host folder, running mcopy when the disk cache has no
 * folder for that region yet. ReadFatVolume checks the boot sector, looks up the RegionKey, and on
 * a miss has CopyOut fill a temporary folder. That folder is committed after the copy succeeds, so
 * a partial copy does not become a cache entry.
 */
#include "sim/devices/storage/fat_files.h"

#include <sys/stat.h>

#include "sim/core/tool_run.h"
#include "sim/devices/storage/disk_image_cache.h"
#include "sim/devices/storage/fat_boot_sector.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// A replaced or modified image gets another key through its inode, size or nanosecond modification
// time. Changing the leading text changes every key, so folders cached before are no longer found.
std::string RegionKey(const ImageFile& image, std::uint64_t offset, std::uint64_t bytes) {
  struct stat info {};
  stat(image.Path().c_str(), &info);
  ContentHash hash;
  hash.Add("fwsim fat files 1");
  std::error_code error;
  hash.Add(fs::weakly_canonical(image.Path(), error).string());
  for (std::uint64_t value :
       {static_cast<std::uint64_t>(info.st_ino), image.Size(), static_cast<std::uint64_t>(info.st_mtim.tv_sec),
        static_cast<std::uint64_t>(info.st_mtim.tv_nsec), offset, bytes})
    hash.AddNumber(value);
  return hash.Hex();
}

bool CopyOut(const ImageFile& image, std::uint64_t offset, std::uint64_t bytes, const fs::path& folder,
             std::string& problem) {
  fs::create_directories(folder);
  ToolLimits limits;
  limits.time = kFatReadTime;
  // Stops a damaged cluster chain from growing a file past the region that holds it.
  limits.max_file_bytes = std::max<std::uint64_t>(bytes, 1);
  // The "@@" suffix gives mtools the volume's byte offset in the image; -n keeps mcopy from
  // stopping to ask about overwriting.
  ToolResult result = RunTool({"mcopy", "-s", "-n", "-m", "-Q", "-i",
                               image.Path().string() + "@@" + std::to_string(offset), "::*", folder.string() + "/"},
                              limits);
  if (result.Succeeded()) return true;
  // An empty file system has nothing for "::*" to match: that is an empty volume.
  if (result.ran && !result.timed_out && result.output.find("not found") != std::string::npos && fs::is_empty(folder))
    return true;
  problem = result.Problem("mcopy");
  return false;
}

}  // namespace

std::optional<VolumeSettings> ReadFatVolume(const ImageFile& image, std::uint64_t offset, std::uint64_t bytes,
                                            std::string& problem) {
  std::vector<std::uint8_t> sector(512);
  // An offset past the image's end reads as zeros, so it fails at the FAT check below, not here.
  if (!image.Read(offset, sector.size(), sector.data())) return problem = "cannot be read", std::nullopt;
  std::optional<FatGeometry> fat = ReadFatBootSector(sector);
  if (!fat) return problem = "holds no FAT file system", std::nullopt;
  bool exists = false;
  fs::path entry = CacheEntry(RegionKey(image, offset, bytes), ".files", exists);
  if (!exists) {
    fs::path temporary = CacheTemporary(entry);
    if (!CopyOut(image, offset, bytes, temporary, problem)) {
      std::error_code error;
      fs::remove_all(temporary, error);
      return std::nullopt;
    }
    CommitCacheEntry(temporary, entry);
  }
  VolumeSettings settings;
  settings.folder = fs::canonical(entry);
  settings.label = std::u16string(fat->label.begin(), fat->label.end());
  return settings;
}

}  // namespace sim
