/*
 * Reads the settings of a block medium and publishes the medium through UEFI protocols.
 * ReadStorageSettings takes the layout either from the configuration's own keys or from a raw
 * image, and reports a layout that does not fit against the node at fault. StorageMedia::Install
 * then opens the blocks, looks for FAT volumes on a raw image, and installs block I/O for the
 * whole medium and for a child per partition or boot image. The whole medium and its children
 * share one BlockStore, so they see the same blocks through different ranges. Notes from both
 * stages end up in Report.
 */
#include "sim/devices/storage/storage_media.h"

#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/core/host_file.h"
#include "sim/devices/pci/path_parent.h"
#include "sim/devices/storage/disk_image_builder.h"
#include "sim/devices/storage/el_torito.h"
#include "sim/devices/storage/fat_boot_sector.h"
#include "sim/devices/storage/fat_files.h"
#include "sim/devices/storage/partition_table.h"
#include "sim/platform/platform.h"
#include "uefi/device_path_nodes.h"
#include "uefi/protocols/simple_file_system.h"

namespace sim {
namespace {

// Both formats share the 16-byte signature field: a GUID fills it, an MBR disk signature takes the
// first 4 bytes. TablePartition uses the same layout, which lets FromTable copy it as it is.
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
  // Written as a subtraction so that a huge start or size cannot wrap: with 1000 blocks and a
  // start of 900, a size of 100 passes and 101 fails.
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
  // The default runs from the start to the end of the medium. A start beyond the end makes this
  // subtraction wrap, and the start test below then refuses it.
  settings.size = cdrom.UnsignedOr("size", blocks - settings.start);
  if (settings.start >= blocks || settings.size == 0 || settings.size > blocks - settings.start)
    cdrom.Fail("the boot image does not lie on the medium");
  if (auto volume = cdrom.Get("volume")) settings.volume = ReadVolumeSettings(*volume);
  return settings;
}

// The order and widths are the UEFI node's binary layout: 4 + 8 + 8 + 16 + 1 + 1 = 38 bytes after
// the node header. Changing them would change the device path that loaders parse and boot options
// are matched against.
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

// The UEFI CD-ROM node's layout: 4 + 8 + 8 = 20 bytes after the header, with start and size in the
// medium's blocks.
PathBytes CdromNode(const CdromSettings& cdrom) {
  std::vector<std::uint8_t> fields;
  PutU32(fields, cdrom.boot_entry);
  PutU64(fields, cdrom.start);
  PutU64(fields, cdrom.size);
  return MakeNode(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, fields);
}

// The partitions must fit the one table the medium's image is made with: one format, one
// MBR disk signature, MBR partitions 1 to 4 within 32-bit block numbers, GPT partitions
// 1 to 128 within the blocks the table leaves usable.
void CheckTableLayout(const ConfigNode& partitions, const StorageSettings& settings) {
  const BlockDeviceSettings& media = settings.media;
  // Needs at least one partition, which the caller checks. The first one sets the format and disk
  // signature that the others must share.
  const PartitionSettings& first = settings.partitions.front();
  std::vector<ConfigNode> nodes = partitions.Items();
  std::size_t index = 0;
  for (const PartitionSettings& partition : settings.partitions) {
    // The settings were appended in the order of Items(), so the same index gives the node to
    // blame.
    const ConfigNode& node = nodes[index++];
    if (media.block_size < 512) node.Fail("a partition table needs blocks of at least 512 bytes");
    if (partition.signature_type != first.signature_type)
      node["format"].Fail("the partitions of a medium share one table: all \"gpt\" or all \"mbr\"");
    if (partition.signature_type == SIGNATURE_TYPE_MBR) {
      if (partition.signature != first.signature)
        node["signature"].Fail("MBR partitions carry their disk's signature: all the same");
      if (partition.number > 4) node["number"].Fail("an MBR holds partitions 1 to 4");
      // An MBR entry stores start and size in 32 bits, and block 0 is the MBR itself.
      if (partition.start == 0 || partition.start > UINT32_MAX || partition.size > UINT32_MAX)
        node.Fail("an MBR partition lies within blocks 1 to 2^32-1");
      continue;
    }
    UINT64 table_blocks = kGptEntryBytes / media.block_size;
    if (partition.number > 128) node["number"].Fail("a GPT holds partitions 1 to 128");
    // The front holds the MBR, the header and the entries; the back holds the second copy of the
    // entries and the backup header. With 1000 blocks and table_blocks at 32, the usable blocks
    // are 34 to 966. The middle test comes before the subtraction so that a tiny medium cannot
    // make it wrap.
    if (partition.start < 2 + table_blocks || media.blocks < 3 + 2 * table_blocks ||
        partition.start + partition.size > media.blocks - 1 - table_blocks)
      node.Fail("the partition overlaps the GPT (usable blocks " + std::to_string(2 + table_blocks) + " to " +
                std::to_string(media.blocks < 2 + table_blocks ? 0 : media.blocks - 2 - table_blocks) + ")");
  }
}

std::shared_ptr<const ImageFile> OpenImage(const ConfigNode& config) {
  std::filesystem::path path = config.String();
  if (const std::string& base = ConfigNode::BaseFolder(); !base.empty()) {
    // Joining with an absolute path gives that path alone, so the check below tests it as well and
    // not the base folder.
    path = std::filesystem::path(base) / path;
    if (!PathIsInside(path, base))
      config.Fail("\"" + Shortened(config.String()) + "\" leads outside the machine file's folder");
  }
  std::string problem;
  std::shared_ptr<ImageFile> image = ImageFile::Open(path, problem);
  if (image == nullptr) config.Fail(path.string() + " " + problem);
  return image;
}

// The function captures its own reference to the image, so the reader stays valid after the
// settings are moved. MediumReader::Blocks checks the range before calling it, so the byte
// products stay within the image's size.
MediumReader ReaderOf(const StorageSettings& settings) {
  std::shared_ptr<const ImageFile> image = settings.image;
  UINT32 block_size = settings.media.block_size;
  return {block_size, settings.media.blocks,
          [image, block_size](std::uint64_t lba, std::uint64_t count, std::uint8_t* out) {
            return image->Read(lba * block_size, count * block_size, out);
          }};
}

// Makes a partition found on an image look like a configured one, so Install and HardDriveNode
// treat both alike. The volume is left unset here; Install fills it in.
PartitionSettings FromTable(const TablePartition& found, TableKind kind) {
  PartitionSettings partition;
  partition.number = found.number;
  partition.start = found.start;
  partition.size = found.size;
  partition.signature = found.signature;
  partition.mbr_type = kind == TableKind::kGpt ? MBR_TYPE_EFI_PARTITION_TABLE_HEADER : MBR_TYPE_PCAT;
  partition.signature_type = kind == TableKind::kGpt ? SIGNATURE_TYPE_GUID : SIGNATURE_TYPE_MBR;
  return partition;
}

// A raw image's layout: the boot catalogue of an optical medium, else the partition table.
void ReadImageLayout(const ConfigNode& config, StorageSettings& settings) {
  // The image decides these values, so a configured one is refused rather than ignored.
  for (std::string_view key : {"blocks", "partitions", "cdrom", "volume"})
    if (config.Has(key)) config[key].Fail("a medium with an \"image\" takes this from the image");
  settings.image = OpenImage(config["image"]);
  // Needs block_size, which the caller has set by now. The division drops a partial last block:
  // 10000 bytes at 2048 give 4 blocks, and the last 1808 bytes cannot be reached.
  settings.media.blocks = settings.image->Size() / settings.media.block_size;
  if (settings.media.blocks == 0) config["image"].Fail("the image is smaller than one block");
  MediumReader reader = ReaderOf(settings);
  // The catalogue is looked for on 2048-byte blocks alone. Without a boot image in it, the medium
  // goes on to the partition table, so a disk image with such blocks still gets its partitions.
  if (settings.media.block_size == 2048) {
    BootCatalogue catalogue = ReadBootCatalogue(reader);
    settings.image_notes = catalogue.notes;
    if (!catalogue.images.empty()) {
      // The first image in catalogue order becomes the boot child; further ones are not used.
      const BootImage& image = catalogue.images.front();
      settings.cdrom = CdromSettings{image.entry, image.start, image.size, std::nullopt};
      return;
    }
  }
  PartitionTable table = ReadPartitionTable(reader);
  // Appends, because a failed catalogue search may have left its own notes.
  settings.image_notes.insert(settings.image_notes.end(), table.notes.begin(), table.notes.end());
  for (const TablePartition& found : table.partitions) settings.partitions.push_back(FromTable(found, table.kind));
}

}  // namespace

StorageSettings ReadStorageSettings(const ConfigNode& config, StorageDefaults defaults) {
  StorageSettings settings;
  BlockDeviceSettings& media = settings.media;
  media.block_size = static_cast<UINT32>(config.UnsignedOr("block_size", defaults.block_size, 1u << 20));
  // A power of two shares no bit with its predecessor: 512 & 511 is 0, while 520 & 519 is 512. The
  // zero test also protects the divisions by block_size later on.
  if (media.block_size == 0 || (media.block_size & (media.block_size - 1)) != 0)
    config["block_size"].Fail("expected a power of two");
  media.removable = config.BoolOr("removable", defaults.removable);
  media.media_present = config.BoolOr("media_present", true);
  media.read_only = config.BoolOr("read_only", defaults.read_only);
  // With an image, the layout keys below are not read; ReadImageLayout has refused those that
  // conflict.
  if (config.Has("image")) {
    ReadImageLayout(config, settings);
    return settings;
  }
  media.blocks = config["blocks"].Unsigned();
  if (media.blocks == 0) config["blocks"].Fail("a medium has at least one block");
  // Later code multiplies blocks by block_size to get byte sizes, and this bound keeps the
  // products from wrapping.
  if (media.blocks > UINT64_MAX / media.block_size)
    config["blocks"].Fail("the medium's size in bytes does not fit in 64 bits");
  if (auto partitions = config.Get("partitions")) {
    for (const ConfigNode& partition : partitions->Items()) {
      PartitionSettings read = ReadPartition(partition, media.blocks);
      for (const PartitionSettings& other : settings.partitions) {
        if (other.number == read.number)
          partition["number"].Fail("partition " + std::to_string(read.number) + " is listed twice");
        // Half-open ranges, so neighbours may touch. The sums cannot wrap, as ReadPartition has
        // shown that both partitions end on the medium.
        if (read.start < other.start + other.size && other.start < read.start + read.size)
          partition.Fail("overlaps partition " + std::to_string(other.number));
      }
      settings.partitions.push_back(std::move(read));
    }
    // Runs after the loop because it compares the partitions with the first one and walks their
    // nodes again.
    if (!settings.partitions.empty()) CheckTableLayout(*partitions, settings);
  }
  if (auto cdrom = config.Get("cdrom")) settings.cdrom = ReadCdrom(*cdrom, media.blocks);
  // A volume here covers the whole medium, which partitions or a boot image would contradict;
  // their volumes sit in their own nodes.
  if (auto volume = config.Get("volume")) {
    if (!settings.partitions.empty() || settings.cdrom)
      volume->Fail("a medium with partitions has no volume of its own");
    settings.volume = ReadVolumeSettings(*volume);
  }
  return settings;
}

// Only stores the settings: blocks are opened and protocols installed in Install.
StorageMedia::StorageMedia(StorageSettings settings) : settings_(std::move(settings)) {}

StorageMedia::~StorageMedia() = default;

// Null settings give a null volume, which callers take as "install no file system". The volume's
// capacity is that of its region, in bytes.
std::unique_ptr<HostFolderVolume> StorageMedia::MakeVolume(const std::optional<VolumeSettings>& settings,
                                                           UINT64 blocks) const {
  if (!settings) return nullptr;
  return std::make_unique<HostFolderVolume>(*settings, blocks * settings_.media.block_size, settings_.media.block_size);
}

// A raw image is used directly. Otherwise MakeDiskImage makes one from the settings, but only with
// media present; an empty path from it leaves the store without a backing file. Install calls this
// first, since the block devices it creates share store_.
void StorageMedia::OpenBlocks() {
  std::shared_ptr<const ImageFile> image = settings_.image;
  if (image == nullptr && settings_.media.media_present) {
    made_image_ = MakeDiskImage(settings_, volume_notes_);
    std::string problem;
    if (!made_image_.empty() && (image = ImageFile::Open(made_image_, problem)) == nullptr)
      throw std::invalid_argument("the disk image " + made_image_.string() + " " + problem);
  }
  store_ = std::make_shared<BlockStore>(settings_.media.block_size, image);
}

// Needs settings_.image, so it serves raw images alone. A region without a readable FAT volume
// gives a note and not an error: its blocks are still published, without a file system.
std::optional<VolumeSettings> StorageMedia::ImageVolume(const std::string& name, UINT64 start, UINT64 blocks) {
  std::string problem;
  UINT64 block_size = settings_.media.block_size;
  std::optional<VolumeSettings> volume =
      ReadFatVolume(*settings_.image, start * block_size, blocks * block_size, problem);
  if (!volume) volume_notes_.push_back(name + " " + problem);
  return volume;
}

// The volumes must be found before the devices are made, because MakeVolume reads them from
// settings_. The children's paths extend `path`, so it has to be the medium's own. A protocol that
// cannot be installed ends the setup with an exception.
void StorageMedia::Install(Platform& platform, EFI_HANDLE handle, const PathBytes& path) {
  OpenBlocks();
  if (settings_.image && settings_.media.media_present) {
    // A raw image's volumes are its FAT file systems: on the whole medium when it has
    // neither partitions nor a boot image, else on each of them.
    if (settings_.partitions.empty() && !settings_.cdrom) {
      std::string problem;
      std::vector<std::uint8_t> first(settings_.media.block_size);
      // Tests the boot sector before asking for the volume, so a medium that simply holds no FAT
      // gets no note. With blocks under 512 bytes the sector is too short and the test fails.
      if (settings_.image->Read(0, first.size(), first.data()) && ReadFatBootSector(first))
        settings_.volume = ImageVolume("the medium", 0, settings_.media.blocks);
    }
    for (PartitionSettings& partition : settings_.partitions)
      partition.volume = ImageVolume("partition " + std::to_string(partition.number), partition.start, partition.size);
    if (settings_.cdrom)
      settings_.cdrom->volume = ImageVolume("the boot image", settings_.cdrom->start, settings_.cdrom->size);
  }
  // Installed even without media, so that an empty drive is still present as a block device.
  whole_ = std::make_unique<BlockDevice>(store_, settings_.media);
  if (EFI_ERROR(platform.Boot().InstallProtocol(&handle, EFI_BLOCK_IO_PROTOCOL_GUID, whole_->Protocol())))
    throw std::invalid_argument("the medium's block I/O could not be installed");
  // Without media nothing is found on it: no partitions, no volumes.
  if (!settings_.media.media_present) return;
  whole_volume_ = MakeVolume(settings_.volume, settings_.media.blocks);
  if (whole_volume_ && EFI_ERROR(platform.Boot().InstallProtocol(&handle, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                                                 whole_volume_->Protocol())))
    throw std::invalid_argument("the medium's file system could not be installed");

  // One copy serves the partitions and the boot image: first_block and blocks are overwritten for
  // each child, while the block size and flags stay those of the medium.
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
    // The child lives on the heap, so growth of children_ does not move the handle or the objects
    // whose protocols were just installed.
    children_.push_back(std::move(child));
  }
  // `logical` still holds the last partition's range here, so both of its fields are set again.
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

// The three installs pass the same child.handle, so path, block I/O and file system end up on one
// handle, where firmware code expects to find them together. The child must own its block device
// and volume for as long as the protocols are in use.
void StorageMedia::InstallChild(Platform& platform, Child& child) {
  InstallDevicePath(platform, &child.handle, child.path);
  BootServices& boot = platform.Boot();
  if (EFI_ERROR(boot.InstallProtocol(&child.handle, EFI_BLOCK_IO_PROTOCOL_GUID, child.block->Protocol())))
    throw std::invalid_argument("a partition's block I/O could not be installed");
  if (child.volume &&
      EFI_ERROR(boot.InstallProtocol(&child.handle, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, child.volume->Protocol())))
    throw std::invalid_argument("a partition's file system could not be installed");
}

// Can run before Install: the null checks and the empty child list then leave out what does not
// exist yet.
void StorageMedia::Report(nlohmann::json& section) const {
  if (whole_) whole_->Report(section["medium"]);
  if (settings_.image) section["medium"]["image"] = settings_.image->Path().string();
  if (!made_image_.empty()) section["medium"]["made_image"] = made_image_.string();
  // Notes from reading the layout come first, then those from looking for volumes.
  for (const std::string& note : settings_.image_notes) section["medium"]["notes"].push_back(note);
  for (const std::string& note : volume_notes_) section["medium"]["notes"].push_back(note);
  if (whole_volume_) whole_volume_->Report(section["medium"]["volume"]);
  for (const auto& child : children_) {
    // Children are keyed by name; partition numbers differ within a medium, so no entry replaces
    // another.
    nlohmann::json& entry = section["children"][child->name];
    child->block->Report(entry);
    if (child->volume) child->volume->Report(entry["volume"]);
  }
}

}  // namespace sim
