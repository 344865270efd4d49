// A read-only FAT-like volume whose EFI_SIMPLE_FILE_SYSTEM_PROTOCOL serves a host folder:
// names match without regard to case, directories list "." and ".." below the root and
// their entries in name order, and nothing outside the folder can be reached (".." at
// the root and links that lead outside are refused).
//
// In a machine description a volume sits on a partition, a CD-ROM boot image or a whole
// medium:  "volume": { "folder": "disks/laptop-esp", "label": "ESP" }
// and may place files made of the build's images on it ("images", placed_images.h).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/devices/filesystem/placed_images.h"
#include "sim/machine/config_node.h"
#include "uefi/protocols/simple_file_system.h"

namespace sim {

class HostFolderVolume;
struct HostFile;

struct VolumeSettings {
  std::filesystem::path folder;  // absolute
  std::u16string label;
  PlacedFiles placed;  // files the description adds to the folder's own
};

// The volume's rule for names: equal without regard to case.
bool SameFileName(const std::u16string& a, const std::u16string& b);

// Reads a "volume" entry; the folder (relative to the machine file) must exist.
VolumeSettings ReadVolumeSettings(const ConfigNode& config);

struct SimpleFileSystemInstance {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;
  HostFolderVolume* owner;
};

class HostFolderVolume {
 public:
  HostFolderVolume(VolumeSettings settings, UINT64 volume_bytes, UINT32 block_size);
  ~HostFolderVolume();
  HostFolderVolume(const HostFolderVolume&) = delete;
  HostFolderVolume& operator=(const HostFolderVolume&) = delete;

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* Protocol() { return &instance_.protocol; }
  const std::filesystem::path& Root() const { return root_; }
  const std::u16string& Label() const { return settings_.label; }
  UINT64 VolumeBytes() const { return volume_bytes_; }
  UINT32 BlockSize() const { return block_size_; }

  // The contents of a file placed at `path`, or null for a file of the host folder.
  const std::vector<std::uint8_t>* PlacedFile(const std::filesystem::path& path) const;
  // A folder of the host folder, or one that placed files lie in.
  bool IsDirectory(const std::filesystem::path& path) const;
  // The files and folders placed files add directly below `directory`.
  std::vector<std::filesystem::path> PlacedEntries(const std::filesystem::path& directory) const;

  // A new open file for `host_path` (inside the root).
  HostFile* Open(const std::filesystem::path& host_path, bool directory);
  void Close(HostFile* file);
  std::size_t OpenFiles() const { return open_.size(); }
  // Opens that were refused because the name led outside the folder.
  void RecordRefusal(const std::u16string& name) { refusals_.push_back(name); }
  void Report(nlohmann::json& section) const;

 private:
  static EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** Root);

  VolumeSettings settings_;
  std::filesystem::path root_;
  UINT64 volume_bytes_;
  UINT32 block_size_;
  SimpleFileSystemInstance instance_{};
  std::set<HostFile*> open_;
  std::vector<std::u16string> refusals_;
};

struct DirectoryEntry {
  std::u16string name;              // as listed ("." and ".." included)
  std::filesystem::path host_path;  // the entry itself, inside the root
};

// One open file or directory. The EFI_FILE_PROTOCOL comes first so that the pointer a
// caller holds is the record's address.
struct HostFile {
  EFI_FILE_PROTOCOL protocol;
  HostFolderVolume* volume;
  std::filesystem::path host_path;
  bool directory;
  UINT64 position = 0;                                 // file: byte offset; directory: next entry index
  std::optional<std::vector<DirectoryEntry>> listing;  // taken at the first read after a rewind
};

// The live open file behind This, or null for a handle that was closed or never opened.
HostFile* LiveHostFile(EFI_FILE_PROTOCOL* This);
void FillFileProtocol(EFI_FILE_PROTOCOL* protocol);

}  // namespace sim
