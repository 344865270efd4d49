#include "sim/devices/storage/storage_media.h"

#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/devices/pci/path_parent.h"
#include "sim/platform/platform.h"
#include "uefi/device_path_nodes.h"
#include "uefi/protocols/simple_file_system.h"

namespace sim {
namespace {

void ReadSignature(const ConfigNode& partition, PartitionSettings& settings) {
  std::string format = partition.StringOr("format", "gpt");
  if (format == "gpt") {
    settings.mbr_type = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
    settings.signature_type = SIGNATURE_TYPE_GUID;
    EFI_GUID guid = partition["signature"].Guid();
    std::vector<std::uint8_t> bytes;
    PutGuid(bytes, guid);
    std::memcpy(settings.signature.data(), bytes.data(), 16);
  } else if (format == "mbr") {
    settings.mbr_type = MBR_TYPE_PCAT;
    settings.signature_type = SIGNATURE_TYPE_MBR;
    std::vector<std::uint8_t> bytes;
    PutU32(bytes, static_cast<std::uint32_t>(partition["signature"].Unsigned(0xFFFFFFFF)));
    std::memcpy(settings.signature.data(), bytes.data(), 4);
  } else {
    partition["format"].Fail("expected \"gpt\" or \"mbr\"");
  }
}

PartitionSettings ReadPartition(const ConfigNode& partition, UINT64 blocks) {
  partition.AllowOnly({"number", "start", "size", "format", "signature", "volume"});
  PartitionSettings settings;
  settings.number = static_cast<UINT32>(partition["number"].Unsigned(UINT32_MAX));
  if (settings.number == 0) partition["number"].Fail("partitions are numbered from 1");
  settings.start = partition["start"].Unsigned();
  settings.size = partition["size"].Unsigned();
  if (settings.size == 0) partition["size"].Fail("a partition has at least one block");
  if (settings.start >= blocks || settings.size > blocks - settings.start)
    partition.Fail("the partition does not lie on the medium");
  ReadSignature(partition, settings);
  if (auto volume = partition.Get("volume")) settings.volume = ReadVolumeSettings(*volume);
  return settings;
}

CdromSettings ReadCdrom(const ConfigNode& cdrom, UINT64 blocks) {
  cdrom.AllowOnly({"boot_entry", "start", "size", "volume"});
  CdromSettings settings;
  settings.boot_entry = static_cast<UINT32>(cdrom.UnsignedOr("boot_entry", 1, UINT32_MAX));
  settings.start = cdrom.UnsignedOr("start", 0);
  settings.size = cdrom.UnsignedOr("size", blocks - settings.start);
  if (settings.start >= blocks || settings.size == 0 || settings.size > blocks - settings.start)
    cdrom.Fail("the boot image does not lie on the medium");
  if (auto volume = cdrom.Get("volume")) settings.volume = ReadVolumeSettings(*volume);
  return settings;
}

PathBytes HardDriveNode(const PartitionSettings& partition) {
  std::vector<std::uint8_t> fields;
  PutU32(fields, partition.number);
  PutU64(fields, partition.start);
  PutU64(fields, partition.size);
  fields.insert(fields.end(), partition.signature.begin(), partition.signature.end());
  PutU8(fields, partition.mbr_type);
  PutU8(fields, partition.signature_type);
  return MakeNode(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, fields);
}

PathBytes CdromNode(const CdromSettings& cdrom) {
  std::vector<std::uint8_t> fields;
  PutU32(fields, cdrom.boot_entry);
  PutU64(fields, cdrom.start);
  PutU64(fields, cdrom.size);
  return MakeNode(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, fields);
}

}  // namespace

StorageSettings ReadStorageSettings(const ConfigNode& config, StorageDefaults defaults) {
  StorageSettings settings;
  BlockDeviceSettings& media = settings.media;
  media.block_size = static_cast<UINT32>(config.UnsignedOr("block_size", defaults.block_size, 1u << 20));
  if (media.block_size == 0 || (media.block_size & (media.block_size - 1)) != 0)
    config["block_size"].Fail("expected a power of two");
  media.blocks = config["blocks"].Unsigned();
  if (media.blocks == 0) config["blocks"].Fail("a medium has at least one block");
  if (media.blocks > UINT64_MAX / media.block_size)
    config["blocks"].Fail("the medium's size in bytes does not fit in 64 bits");
  media.removable = config.BoolOr("removable", defaults.removable);
  media.media_present = config.BoolOr("media_present", true);
  media.read_only = config.BoolOr("read_only", defaults.read_only);
  if (auto partitions = config.Get("partitions")) {
    for (const ConfigNode& partition : partitions->Items()) {
      PartitionSettings read = ReadPartition(partition, media.blocks);
      for (const PartitionSettings& other : settings.partitions) {
        if (other.number == read.number)
          partition["number"].Fail("partition " + std::to_string(read.number) + " is listed twice");
        if (read.start < other.start + other.size && other.start < read.start + read.size)
          partition.Fail("overlaps partition " + std::to_string(other.number));
      }
      settings.partitions.push_back(std::move(read));
    }
  }
  if (auto cdrom = config.Get("cdrom")) settings.cdrom = ReadCdrom(*cdrom, media.blocks);
  if (auto volume = config.Get("volume")) {
    if (!settings.partitions.empty() || settings.cdrom) volume->Fail("a medium with partitions has no volume of its own");
    settings.volume = ReadVolumeSettings(*volume);
  }
  return settings;
}

StorageMedia::StorageMedia(StorageSettings settings)
    : settings_(std::move(settings)), store_(std::make_shared<BlockStore>(settings_.media.block_size)) {}

StorageMedia::~StorageMedia() = default;

std::unique_ptr<HostFolderVolume> StorageMedia::MakeVolume(const std::optional<VolumeSettings>& settings,
                                                           UINT64 blocks) const {
  if (!settings) return nullptr;
  return std::make_unique<HostFolderVolume>(*settings, blocks * settings_.media.block_size, settings_.media.block_size);
}

void StorageMedia::Install(Platform& platform, EFI_HANDLE handle, const PathBytes& path) {
  whole_ = std::make_unique<BlockDevice>(store_, settings_.media);
  if (EFI_ERROR(platform.Boot().InstallProtocol(&handle, EFI_BLOCK_IO_PROTOCOL_GUID, whole_->Protocol())))
    throw std::invalid_argument("the medium's block I/O could not be installed");
  // Without media nothing is found on it: no partitions, no volumes.
  if (!settings_.media.media_present) return;
  whole_volume_ = MakeVolume(settings_.volume, settings_.media.blocks);
  if (whole_volume_ &&
      EFI_ERROR(platform.Boot().InstallProtocol(&handle, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, whole_volume_->Protocol())))
    throw std::invalid_argument("the medium's file system could not be installed");

  BlockDeviceSettings logical = settings_.media;
  logical.logical_partition = true;
  for (const PartitionSettings& partition : settings_.partitions) {
    auto child = std::make_unique<Child>();
    child->name = "partition " + std::to_string(partition.number);
    child->path = AppendNode(path, HardDriveNode(partition));
    logical.first_block = partition.start;
    logical.blocks = partition.size;
    child->block = std::make_unique<BlockDevice>(store_, logical);
    child->volume = MakeVolume(partition.volume, partition.size);
    InstallChild(platform, *child);
    children_.push_back(std::move(child));
  }
  if (settings_.cdrom) {
    auto child = std::make_unique<Child>();
    child->name = "boot image";
    child->path = AppendNode(path, CdromNode(*settings_.cdrom));
    logical.first_block = settings_.cdrom->start;
    logical.blocks = settings_.cdrom->size;
    child->block = std::make_unique<BlockDevice>(store_, logical);
    child->volume = MakeVolume(settings_.cdrom->volume, settings_.cdrom->size);
    InstallChild(platform, *child);
    children_.push_back(std::move(child));
  }
}

void StorageMedia::InstallChild(Platform& platform, Child& child) {
  InstallDevicePath(platform, &child.handle, child.path);
  BootServices& boot = platform.Boot();
  if (EFI_ERROR(boot.InstallProtocol(&child.handle, EFI_BLOCK_IO_PROTOCOL_GUID, child.block->Protocol())))
    throw std::invalid_argument("a partition's block I/O could not be installed");
  if (child.volume &&
      EFI_ERROR(boot.InstallProtocol(&child.handle, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, child.volume->Protocol())))
    throw std::invalid_argument("a partition's file system could not be installed");
}

void StorageMedia::Report(nlohmann::json& section) const {
  if (whole_) whole_->Report(section["medium"]);
  if (whole_volume_) whole_volume_->Report(section["medium"]["volume"]);
  for (const auto& child : children_) {
    nlohmann::json& entry = section["children"][child->name];
    child->block->Report(entry);
    if (child->volume) child->volume->Report(entry["volume"]);
  }
}

}  // namespace sim
