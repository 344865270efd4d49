// A medium with its partitions, CD-ROM boot image and volumes, as a disk, a USB stick or
// an optical drive presents it. In a machine description (inside "disk" or the "storage"
// of a USB device):
//
//   "block_size": 512, "blocks": 1000215216, "removable": false, "media_present": true,
//   "read_only": false,
//   "partitions": [ { "number": 1, "start": 2048, "size": 532480, "format": "gpt",
//                     "signature": "6b2d4a1e-93c5-4f0e-8a7d-2c1e5b9f0a31",
//                     "volume": { "folder": "disks/laptop-esp", "label": "ESP" } },
//                   { "number": 2, "start": 600000, "size": 60000, "format": "mbr",
//                     "signature": "0x1A2B3C4D" } ],
//   "cdrom": { "boot_entry": 1, "start": 27, "size": 2880, "volume": { ... } },
//   "volume": { ... }          // a file system on the whole medium, without partitions
//
// or a raw disk image made by any tool, whose partition table (or, on an optical drive,
// El Torito boot catalogue) gives the partitions, and whose FAT file systems the volumes:
//
//   "image": "disks/usb.img"   // "block_size", "removable", "media_present", "read_only" may be given
//
// Each partition gets a handle with the medium's path and a hard drive node, block I/O
// (a logical partition) and, with a volume, a simple file system; likewise the CD-ROM
// boot image with a CD-ROM node. The blocks of a described medium are a disk image made
// from the description (disk_image_builder.h): its partition table and FAT volumes hold
// what the description and the volumes' folders give.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/devices/filesystem/host_folder_volume.h"
#include "sim/devices/storage/block_device.h"
#include "sim/machine/config_node.h"
#include "sim/protocols/device_path_bytes.h"

namespace sim {

class Platform;

struct PartitionSettings {
  UINT32 number = 1;
  UINT64 start = 0;
  UINT64 size = 0;
  UINT8 mbr_type = 0;
  UINT8 signature_type = 0;
  std::array<UINT8, 16> signature{};
  std::optional<VolumeSettings> volume;
};

struct CdromSettings {
  UINT32 boot_entry = 1;
  UINT64 start = 0;
  UINT64 size = 0;
  std::optional<VolumeSettings> volume;
};

struct StorageSettings {
  BlockDeviceSettings media;
  std::shared_ptr<const ImageFile> image;  // a raw image named by the description
  std::vector<std::string> image_notes;    // what reading its table refused or skipped
  std::vector<PartitionSettings> partitions;
  std::optional<CdromSettings> cdrom;
  std::optional<VolumeSettings> volume;
};

// Keys of the medium in a machine description entry, for AllowOnly.
inline constexpr std::string_view kStorageKeys[] = {"block_size", "blocks", "removable", "media_present", "read_only",
                                                    "partitions", "cdrom",  "volume",    "image"};

// The entry array a GPT made for a description holds (128 entries of 128 bytes).
inline constexpr UINT64 kGptEntryBytes = 16384;

struct StorageDefaults {
  UINT32 block_size = 512;
  bool removable = false;
  bool read_only = false;
};

StorageSettings ReadStorageSettings(const ConfigNode& config, StorageDefaults defaults);

class StorageMedia {
 public:
  explicit StorageMedia(StorageSettings settings);
  ~StorageMedia();

  // Installs the medium's block I/O (and a whole-medium volume) on `handle`, whose device
  // path is `path`, and a handle per partition and CD-ROM boot image below it.
  void Install(Platform& platform, EFI_HANDLE handle, const PathBytes& path);
  void Report(nlohmann::json& section) const;

 private:
  struct Child {
    std::string name;
    PathBytes path;
    EFI_HANDLE handle = nullptr;
    std::unique_ptr<BlockDevice> block;
    std::unique_ptr<HostFolderVolume> volume;
  };
  void InstallChild(Platform& platform, Child& child);
  std::unique_ptr<HostFolderVolume> MakeVolume(const std::optional<VolumeSettings>& settings, UINT64 blocks) const;
  // The medium's blocks: its raw image, or the image made from the description.
  void OpenBlocks();
  // The volume of a region of a raw image that holds a FAT file system.
  std::optional<VolumeSettings> ImageVolume(const std::string& name, UINT64 start, UINT64 blocks);

  StorageSettings settings_;
  std::shared_ptr<BlockStore> store_;
  std::filesystem::path made_image_;
  std::vector<std::string> volume_notes_;
  std::unique_ptr<BlockDevice> whole_;
  std::unique_ptr<HostFolderVolume> whole_volume_;
  std::vector<std::unique_ptr<Child>> children_;
};

}  // namespace sim
