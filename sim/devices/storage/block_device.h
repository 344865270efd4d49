// EFI_BLOCK_IO_PROTOCOL of a simulated medium or of one partition on it. Blocks read from
// the medium's disk image (or as zero without one) until written; written blocks stay in
// the run's memory. A partition reads and writes its disk's blocks at its offset.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/devices/storage/image_file.h"
#include "uefi/protocols/block_io.h"

namespace sim {

class BlockDevice;

struct BlockIoInstance {
  EFI_BLOCK_IO_PROTOCOL protocol;
  BlockDevice* owner;
};

// The blocks of one medium, shared by the whole-disk device and its partitions.
class BlockStore {
 public:
  explicit BlockStore(UINT32 block_size, std::shared_ptr<const ImageFile> image = nullptr)
      : block_size_(block_size), image_(std::move(image)) {}
  // False when the image could not be read (the blocks then read as zero).
  bool Read(UINT64 lba, UINTN blocks, UINT8* out) const;
  void Write(UINT64 lba, UINTN blocks, const UINT8* in);
  UINT32 BlockSize() const { return block_size_; }

 private:
  UINT32 block_size_;
  std::shared_ptr<const ImageFile> image_;
  std::map<UINT64, std::vector<UINT8>> written_;
};

struct BlockDeviceSettings {
  UINT32 block_size = 512;
  UINT64 blocks = 0;
  UINT64 first_block = 0;  // the partition's start on the medium
  bool removable = false;
  bool media_present = true;
  bool read_only = false;
  bool logical_partition = false;
};

class BlockDevice {
 public:
  BlockDevice(std::shared_ptr<BlockStore> store, BlockDeviceSettings settings);
  BlockDevice(const BlockDevice&) = delete;
  BlockDevice& operator=(const BlockDevice&) = delete;

  EFI_BLOCK_IO_PROTOCOL* Protocol() { return &instance_.protocol; }
  const BlockDeviceSettings& Settings() const { return settings_; }
  void Report(nlohmann::json& section) const;

 private:
  static BlockDevice* Of(EFI_BLOCK_IO_PROTOCOL* This, const char* member);
  EFI_STATUS Check(UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, const void* Buffer) const;
  static EFI_STATUS EFIAPI Reset(EFI_BLOCK_IO_PROTOCOL* This, BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI ReadBlocks(EFI_BLOCK_IO_PROTOCOL* This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                      void* Buffer);
  static EFI_STATUS EFIAPI WriteBlocks(EFI_BLOCK_IO_PROTOCOL* This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                       const void* Buffer);
  static EFI_STATUS EFIAPI FlushBlocks(EFI_BLOCK_IO_PROTOCOL* This);

  std::shared_ptr<BlockStore> store_;
  BlockDeviceSettings settings_;
  EFI_BLOCK_IO_MEDIA media_{};
  BlockIoInstance instance_{};
  std::uint64_t reads_ = 0;
  std::uint64_t writes_ = 0;
};

}  // namespace sim
