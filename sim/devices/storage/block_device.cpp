#include "sim/devices/storage/block_device.h"

#include <cstring>

#include "sim/platform/platform.h"

namespace sim {

bool BlockStore::Read(UINT64 lba, UINTN blocks, UINT8* out) const {
  bool read = true;
  if (image_ != nullptr) {
    read = image_->Read(lba * block_size_, static_cast<std::uint64_t>(blocks) * block_size_, out);
  } else {
    std::memset(out, 0, static_cast<std::size_t>(blocks) * block_size_);
  }
  if (written_.empty()) return read;
  for (auto found = written_.lower_bound(lba); found != written_.end() && found->first < lba + blocks; ++found)
    std::memcpy(out + (found->first - lba) * block_size_, found->second.data(), block_size_);
  return read;
}

void BlockStore::Write(UINT64 lba, UINTN blocks, const UINT8* in) {
  // Each entry ends up exactly block_size_ bytes long, which Read depends on when it copies that
  // many bytes back.
  for (UINTN i = 0; i < blocks; ++i) written_[lba + i].assign(in + i * block_size_, in + (i + 1) * block_size_);
}

BlockDevice::BlockDevice(std::shared_ptr<BlockStore> store, BlockDeviceSettings settings)
    : store_(std::move(store)), settings_(settings) {
  media_.MediaId = 1;
  media_.RemovableMedia = settings_.removable;
  media_.MediaPresent = settings_.media_present;
  media_.LogicalPartition = settings_.logical_partition;
  media_.ReadOnly = settings_.read_only;
  media_.BlockSize = settings_.block_size;
  media_.IoAlign = 0;
  // The last block is inclusive, so 100 blocks give 99; the test for 0 keeps the subtraction from
  // wrapping.
  media_.LastBlock = settings_.blocks == 0 ? 0 : settings_.blocks - 1;
  media_.LogicalBlocksPerPhysicalBlock = settings_.logical_partition ? 0 : 1;
  instance_.protocol.Revision = EFI_BLOCK_IO_PROTOCOL_REVISION3;
  instance_.protocol.Media = &media_;
  instance_.protocol.Reset = Reset;
  instance_.protocol.ReadBlocks = ReadBlocks;
  instance_.protocol.WriteBlocks = WriteBlocks;
  instance_.protocol.FlushBlocks = FlushBlocks;
  instance_.owner = this;
}

void BlockDevice::Report(nlohmann::json& section) const {
  section["block_size"] = settings_.block_size;
  section["blocks"] = settings_.blocks;
  section["reads"] = reads_;
  section["writes"] = writes_;
}

BlockDevice* BlockDevice::Of(EFI_BLOCK_IO_PROTOCOL* This, const char* member) {
  if (Platform* platform = Platform::Active()) platform->Stats().Count(std::string("BlockIo.") + member);
  // The cast holds because protocol is the first member of BlockIoInstance and shares its address.
  // This must therefore be the pointer from Protocol(), not a copy of the structure.
  return This == nullptr ? nullptr : reinterpret_cast<BlockIoInstance*>(This)->owner;
}

EFI_STATUS BlockDevice::Check(UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, const void* Buffer) const {
  if (!media_.MediaPresent) return EFI_NO_MEDIA;
  if (MediaId != media_.MediaId) return EFI_MEDIA_CHANGED;
  if (Buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (BufferSize % media_.BlockSize != 0) return EFI_BAD_BUFFER_SIZE;
  UINT64 blocks = BufferSize / media_.BlockSize;
  // With 100 blocks, a request at 98 may cover 2 blocks but not 3. Testing Lba first keeps the
  // subtraction from wrapping.
  if (Lba > media_.LastBlock || blocks > settings_.blocks - Lba) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockDevice::Reset(EFI_BLOCK_IO_PROTOCOL* This, BOOLEAN) {
  return Of(This, "Reset") == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockDevice::ReadBlocks(EFI_BLOCK_IO_PROTOCOL* This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                          void* Buffer) {
  BlockDevice* device = Of(This, "ReadBlocks");
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = device->Check(MediaId, Lba, BufferSize, Buffer);
  if (EFI_ERROR(status) || BufferSize == 0) return status;
  ++device->reads_;
  if (!device->store_->Read(device->settings_.first_block + Lba, BufferSize / device->media_.BlockSize,
                            static_cast<UINT8*>(Buffer)))
    return EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockDevice::WriteBlocks(EFI_BLOCK_IO_PROTOCOL* This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                           const void* Buffer) {
  BlockDevice* device = Of(This, "WriteBlocks");
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  // Comes before Check, so a read-only medium answers this even for a wrong media ID; without a
  // medium, Check gets to return EFI_NO_MEDIA.
  if (device->media_.MediaPresent && device->media_.ReadOnly) return EFI_WRITE_PROTECTED;
  EFI_STATUS status = device->Check(MediaId, Lba, BufferSize, Buffer);
  if (EFI_ERROR(status) || BufferSize == 0) return status;
  device->store_->Write(device->settings_.first_block + Lba, BufferSize / device->media_.BlockSize,
                        static_cast<const UINT8*>(Buffer));
  ++device->writes_;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockDevice::FlushBlocks(EFI_BLOCK_IO_PROTOCOL* This) {
  BlockDevice* device = Of(This, "FlushBlocks");
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  return device->media_.MediaPresent ? EFI_SUCCESS : EFI_NO_MEDIA;
}

}  // namespace sim
