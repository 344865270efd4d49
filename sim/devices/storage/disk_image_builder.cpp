/*
 * Builds a raw disk image from storage settings by running command-line tools on a sparse file.
 * MakeDiskImage collects the regions that hold a volume, hashes the settings and file contents
 * into a key, and returns the cached image if that key already has one. Otherwise it works on a
 * temporary file: partition table first, then for each region a FAT file system and a copy of its
 * files, and finally a commit into the cache. The key also supplies the disk GUID and the FAT
 * volume ids, so they are the same whenever the inputs are the same.
 */
#include "sim/devices/storage/disk_image_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "sim/core/tool_run.h"
#include "sim/devices/filesystem/volume_contents.h"
#include "sim/devices/storage/disk_image_cache.h"
#include "sim/devices/storage/fat_boot_sector.h"
#include "sim/devices/storage/image_file.h"
#include "uefi/device_path_nodes.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// The GPT type for partitions that carry a volume (EFI system partition); the others get
// kLinuxType.
constexpr char kEspType[] = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
constexpr char kLinuxType[] = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
// Two minutes, for mcopy alone, whose work grows with the volume's files; the other tools run
// under the default ToolLimits.
constexpr std::chrono::milliseconds kCopyTime{120000};
// The time every file of a volume carries, as SimpleFileSystem reports it: 2024-01-01
// 00:00:00 (the tools run with TZ=UTC0, so FAT's local time is that time).
constexpr time_t kFileTime = 1704067200;

// A region of the medium that holds a FAT volume.
struct VolumeRegion {
  std::string name;  // "partition 1", "the boot image", "the medium"
  // Start and size count blocks of the medium, not bytes, so callers multiply by the block size
  // for byte offsets. The volume pointer is borrowed from the StorageSettings, which must outlive
  // the region.
  UINT64 start = 0;
  UINT64 blocks = 0;
  const VolumeSettings* volume = nullptr;
};

// ImageKey and MakeDiskImage both use this list, so the regions hashed are the regions built. The
// loop takes partitions by reference because the stored pointers must lead into `settings`, not
// into a copy that ends with the iteration.
std::vector<VolumeRegion> RegionsOf(const StorageSettings& settings) {
  std::vector<VolumeRegion> regions;
  for (const PartitionSettings& partition : settings.partitions)
    if (partition.volume)
      regions.push_back({"partition " + std::to_string(partition.number), partition.start, partition.size,
                         &*partition.volume});
  if (settings.cdrom && settings.cdrom->volume)
    regions.push_back({"the boot image", settings.cdrom->start, settings.cdrom->size, &*settings.cdrom->volume});
  if (settings.volume) regions.push_back({"the medium", 0, settings.media.blocks, &*settings.volume});
  return regions;
}

// The first three groups of a GUID are stored little-endian and so are printed with their bytes
// reversed, while the last two are printed in order. Leading bytes 28 73 2A C1 come out as
// "C12A7328". The buffer holds 36 characters and the terminator.
std::string GuidText(const std::array<UINT8, 16>& bytes) {
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[3],
                bytes[2], bytes[1], bytes[0], bytes[5], bytes[4], bytes[7], bytes[6], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// Reads the first four signature bytes as a little-endian number: 78 56 34 12 gives 0x12345678.
// The top byte is cast before the shift because as a signed int a value of 0x80 or more would not
// fit.
UINT32 MbrSignature(const PartitionSettings& partition) {
  return partition.signature[0] | (partition.signature[1] << 8) | (partition.signature[2] << 16) |
         (static_cast<UINT32>(partition.signature[3]) << 24);
}

// The disk GUID: not in the description, so taken from the image's key (stable for a layout).
std::array<UINT8, 16> DiskGuid(const std::string& key) {
  std::array<UINT8, 16> guid{};
  // Two hex digits make one byte, so the first 32 digits of the key fill the GUID.
  for (std::size_t i = 0; i < 16; ++i) guid[i] = static_cast<UINT8>(std::stoi(key.substr(2 * i, 2), nullptr, 16));
  // Marks the GUID as a random one (version 4, standard variant). The version sits in byte 7
  // because GuidText prints that byte first in the third group. Byte 7 of 0xAB becomes 0x4B, and
  // byte 8 of 0xFF becomes 0xBF.
  guid[7] = static_cast<UINT8>((guid[7] & 0x0F) | 0x40);
  guid[8] = static_cast<UINT8>((guid[8] & 0x3F) | 0x80);
  return guid;
}

// Writes the input for sfdisk. There must be at least one partition, since the first one's
// signature type decides between GPT and MBR for the whole disk.
std::string PartitionScript(const StorageSettings& settings, const std::string& key) {
  const BlockDeviceSettings& media = settings.media;
  bool gpt = settings.partitions.front().signature_type == SIGNATURE_TYPE_GUID;
  std::string script;
  if (gpt) {
    script = "label: gpt\nlabel-id: " + GuidText(DiskGuid(key)) + "\n";
    // Lets partitions begin right behind the entry array, which follows the protective MBR and the
    // GPT header. With 16384 bytes of entries, 512-byte blocks would give 2 + 32 = 34.
    script += "first-lba: " + std::to_string(2 + kGptEntryBytes / media.block_size) + "\n";
  } else {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08x", MbrSignature(settings.partitions.front()));
    script = std::string("label: dos\nlabel-id: ") + id + "\n";
  }
  script += "sector-size: " + std::to_string(media.block_size) + "\n";
  for (const PartitionSettings& partition : settings.partitions) {
    script += "part" + std::to_string(partition.number) + " : start=" + std::to_string(partition.start) +
              ", size=" + std::to_string(partition.size);
    if (gpt) {
      script +=
          ", type=" + std::string(partition.volume ? kEspType : kLinuxType) + ", uuid=" + GuidText(partition.signature);
    } else {
      script += partition.volume ? ", type=ef" : ", type=83";
    }
    script += "\n";
  }
  return script;
}

void WritePartitionTable(const StorageSettings& settings, const std::string& key, const fs::path& image) {
  // sfdisk names partitions after the device: a name that ends in a digit would run into
  // the numbers, so the script's lines name "part<N>" and the image is given as such.
  ToolLimits limits;
  limits.input = PartitionScript(settings, key);
  // The image is an ordinary file, so the options turn off the steps meant for a disk the kernel
  // has in use.
  ToolResult result = RunTool({"sfdisk", "--no-reread", "--no-tell-kernel", "-q", image.string()}, limits);
  if (!result.Succeeded())
    throw std::invalid_argument("the partition table cannot be written: " + result.Problem("sfdisk"));
}

// Takes a byte offset. A file that cannot be opened, a failed read and a sector without a FAT
// layout all give an empty result, which Format treats as a failed attempt.
std::optional<FatGeometry> GeometryAt(const fs::path& image, UINT64 offset) {
  std::string problem;
  std::shared_ptr<ImageFile> file = ImageFile::Open(image, problem);
  std::vector<std::uint8_t> sector(512);
  if (file == nullptr || !file->Read(offset, sector.size(), sector.data())) return std::nullopt;
  return ReadFatBootSector(sector);
}

// mkfs.fat of one FAT type; true when the made file system counts as that type.
bool Format(const VolumeRegion& region, UINT32 block_size, int type, const std::string& volume_id,
            const fs::path& image) {
  // The start is given in sectors of the -S size, but the last argument is a size in KiB: 2049
  // blocks of 512 bytes become 1024, and the odd half KiB is left unused. --invariant keeps
  // varying values such as the current time out of the result, so equal inputs give equal images.
  std::vector<std::string> arguments = {"mkfs.fat",
                                        "-F",
                                        std::to_string(type),
                                        "-S",
                                        std::to_string(block_size),
                                        "--offset",
                                        std::to_string(region.start),
                                        "-i",
                                        volume_id,
                                        "--invariant"};
  std::string label = FatLabel(region.volume->label);
  if (!label.empty()) arguments.insert(arguments.end(), {"-n", label});
  arguments.push_back(image.string());
  arguments.push_back(std::to_string(region.blocks * block_size / 1024));
  ToolResult result = RunTool(arguments);
  if (!result.Succeeded()) return false;
  // Success of the tool is not enough: it can make a FAT32 with fewer clusters than that type
  // calls for, which readers would take for another type. The boot sector is therefore read back
  // and its type compared.
  std::optional<FatGeometry> made = GeometryAt(image, region.start * block_size);
  return made && made->type == type;
}

void FormatRegion(const VolumeRegion& region, UINT32 block_size, const std::string& key, const fs::path& image) {
  if (block_size < 512 || block_size > 4096)
    throw std::invalid_argument(region.name + ": a FAT file system needs blocks of 512 to 4096 bytes");
  std::string volume_id = key.substr(8, 8);
  // Tries the largest type first. Each attempt formats the same region again, so a later one
  // replaces what a rejected one left there.
  for (int type : {32, 16, 12})
    if (Format(region, block_size, type, volume_id, image)) return;
  throw std::invalid_argument(region.name + ": mkfs.fat cannot make a FAT file system of " +
                              std::to_string(region.blocks) + " blocks");
}

// The length is counted in bytes, so a name in multi-byte UTF-8 reaches 255 with fewer characters.
// Bytes of 0x80 and above are accepted; "a:b" is refused for its colon.
bool FatHoldsName(const fs::path& name) {
  std::string text = name.string();
  if (text.empty() || text.size() > 255) return false;
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F || std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

// The entries FAT can hold: none whose name, or a folder's above it, it cannot.
std::vector<VolumeEntry> FatEntries(const VolumeRegion& region, std::vector<std::string>* notes) {
  std::vector<VolumeEntry> kept;
  std::vector<fs::path> left_out;
  // Relies on a folder being listed before what lies in it: left_out must already name the folder
  // when its contents come up. AddVolume passes `notes` and CopyFiles passes null, so a name left
  // out is reported once, not twice.
  for (VolumeEntry& entry : ListVolumeContents(*region.volume)) {
    bool below_left_out = std::any_of(left_out.begin(), left_out.end(), [&](const fs::path& folder) {
      // Compares whole path components, not characters: with "a:b" left out, "a:b/c" is dropped
      // too, but "a/c" is not. Reaching the folder's end means that it is a prefix of the entry.
      auto mismatch = std::mismatch(folder.begin(), folder.end(), entry.relative.begin(), entry.relative.end());
      return mismatch.first == folder.end();
    });
    if (below_left_out) continue;
    if (!FatHoldsName(entry.relative.filename())) {
      left_out.push_back(entry.relative);
      if (notes != nullptr)
        notes->push_back(region.name + ": " + entry.relative.generic_string() +
                         " is not on the disk image (FAT cannot hold its name)");
      continue;
    }
    kept.push_back(std::move(entry));
  }
  return kept;
}

// The volume's files in a folder of their own, each with the volume's file time.
std::vector<std::string> StageFiles(const std::vector<VolumeEntry>& entries, const fs::path& staging) {
  fs::create_directories(staging);
  std::vector<std::string> top;
  for (const VolumeEntry& entry : entries) {
    fs::path target = staging / entry.relative;
    // An entry is a folder, bytes held in memory, or a file on the host. Files are written without
    // making their parent first, so folders have to come earlier in the list.
    if (entry.directory) {
      fs::create_directories(target);
    } else if (entry.placed != nullptr) {
      std::ofstream(target, std::ios::binary)
          .write(reinterpret_cast<const char*>(entry.placed->data()),
                 static_cast<std::streamsize>(entry.placed->size()));
    } else {
      fs::copy_file(entry.host, target, fs::copy_options::overwrite_existing);
    }
    // Returns just the first level, because mcopy -s descends into folders by itself; naming
    // deeper files as well would also copy them to the root.
    if (entry.relative.has_parent_path() == false) top.push_back(target.string());
  }
  return top;
}

// Must run after the last file is staged, since creating a file changes its folder's time again.
// The times reach the image through mcopy's -m.
void SetFileTimes(const fs::path& staging) {
  const timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
  std::error_code error;
  for (const auto& item : fs::recursive_directory_iterator(staging, error))
    utimensat(AT_FDCWD, item.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void CopyFiles(const VolumeRegion& region, UINT32 block_size, const fs::path& image) {
  std::vector<VolumeEntry> entries = FatEntries(region, nullptr);
  // A volume with no files keeps its empty file system; mcopy would have no source to copy.
  if (entries.empty()) return;
  // The name extends the temporary image's, so it begins with ".tmp-" too, and the cache's cleanup
  // also removes a folder left by a run that stopped.
  fs::path staging = image.string() + ".files";
  std::vector<std::string> top = StageFiles(entries, staging);
  SetFileTimes(staging);
  // "@@" gives mtools the byte offset of the file system: block 2048 of 512 bytes is 1048576. -D o
  // answers name clashes with overwriting, as nobody is there to be asked, and -Q stops at the
  // first failed copy.
  std::vector<std::string> arguments = {
      "mcopy", "-s", "-m", "-Q", "-D", "o", "-i", image.string() + "@@" + std::to_string(region.start * block_size)};
  arguments.insert(arguments.end(), top.begin(), top.end());
  arguments.push_back("::/");
  ToolLimits limits;
  limits.time = kCopyTime;
  ToolResult result = RunTool(arguments, limits);
  std::error_code error;
  // Removed before the result is checked, so that the staged files go away when mcopy fails as
  // well.
  fs::remove_all(staging, error);
  if (!result.Succeeded())
    throw std::invalid_argument(region.name + ": the files of " + region.volume->folder.string() +
                                " cannot be copied onto its FAT: " + result.Problem("mcopy"));
}

// Reads every host file kept for the volume, even when the image turns out to be cached; that is
// how a changed file is noticed. It also means the notes are filled on each run, not just when an
// image is made.
void AddVolume(ContentHash& hash, const VolumeRegion& region, std::vector<std::string>& notes) {
  const VolumeSettings& volume = *region.volume;
  hash.Add(std::string(volume.label.begin(), volume.label.end()));
  for (const VolumeEntry& entry : FatEntries(region, &notes)) {
    hash.Add(entry.relative.generic_string());
    hash.AddNumber(entry.directory ? 1 : 0);
    if (entry.placed != nullptr) hash.Add(*entry.placed);
    if (!entry.host.empty() && !entry.directory && !hash.AddFile(entry.host))
      throw std::invalid_argument("the file " + entry.host.string() + " cannot be read");
  }
}

std::string ImageKey(const StorageSettings& settings, std::vector<std::string>& notes) {
  ContentHash hash;
  // Part of every key. Change this text when the way images are built changes, or images cached by
  // the former way would still be found and used.
  hash.Add("fwsim disk image 1");
  hash.AddNumber(settings.media.block_size);
  hash.AddNumber(settings.media.blocks);
  for (const PartitionSettings& partition : settings.partitions) {
    for (UINT64 value : {UINT64{partition.number}, partition.start, partition.size, UINT64{partition.signature_type}})
      hash.AddNumber(value);
    hash.Add(std::vector<std::uint8_t>(partition.signature.begin(), partition.signature.end()));
    // Whether a partition has a volume decides its type in the table, so it belongs in the key
    // besides the region itself.
    hash.AddNumber(partition.volume ? 1 : 0);
  }
  for (const VolumeRegion& region : RegionsOf(settings)) {
    hash.Add(region.name);
    hash.AddNumber(region.start);
    hash.AddNumber(region.blocks);
    AddVolume(hash, region, notes);
  }
  return hash.Hex();
}

// ftruncate sets the length without writing data: the unwritten parts read as zeros and take up
// almost no disk space.
void MakeSparseFile(const fs::path& path, UINT64 bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool made = fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  if (fd >= 0) close(fd);
  if (!made)
    throw std::invalid_argument("a disk image of " + std::to_string(bytes) + " bytes cannot be made in " +
                                path.parent_path().string());
}

}  // namespace

// A label that does not fit is dropped whole, never cut or altered beyond its case: "Data 1" gives
// "DATA 1", while "a.b" and any label of 12 characters give an empty string. Format then passes no
// -n.
std::string FatLabel(const std::u16string& label) {
  std::string text;
  for (char16_t c : label) {
    if (c < 0x20 || c > 0x7E || std::u16string_view(u"\"*+,./:;<=>?[\\]|").find(c) != std::u16string_view::npos)
      return {};
    text.push_back(static_cast<char>(c >= u'a' && c <= u'z' ? c - 32 : c));
  }
  return text.size() <= 11 ? text : std::string();
}

fs::path MakeDiskImage(const StorageSettings& settings, std::vector<std::string>& notes) {
  std::vector<VolumeRegion> regions = RegionsOf(settings);
  if (settings.partitions.empty() && regions.empty()) return {};
  // Computed before the cache is looked at, so an unreadable file throws here, with no temporary
  // file made yet.
  std::string key = ImageKey(settings, notes);
  bool exists = false;
  fs::path entry = CacheEntry(key, ".img", exists);
  if (exists) return entry;
  fs::path temporary = CacheTemporary(entry);
  try {
    MakeSparseFile(temporary, settings.media.blocks * settings.media.block_size);
    if (!settings.partitions.empty()) WritePartitionTable(settings, key, temporary);
    for (const VolumeRegion& region : regions) {
      FormatRegion(region, settings.media.block_size, key, temporary);
      CopyFiles(region, settings.media.block_size, temporary);
    }
  } catch (...) {
    // The error code keeps a failed removal from replacing the exception that is being passed on.
    std::error_code error;
    fs::remove(temporary, error);
    throw;
  }
  CommitCacheEntry(temporary, entry);
  return entry;
}

}  // namespace sim
