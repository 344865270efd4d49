#include "boot_manager/enumeration/firmware_volume/shell_file.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/core/driver_state.h"
#include "support/memory/memory.h"
#include "support/services.h"
#include "uefi/device_path_nodes.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/device_path_utilities.h"
#include "uefi/tables.h"

namespace {

// Pages of boot-services data freed when the owner goes out of scope.
class PageBuffer {
 public:
  PageBuffer() = default;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer() {
    if (pages_ != 0) gSupportServices.BootServices->FreePages(address_, pages_);
  }
  bool Allocate(UINTN Bytes) {
    if (Bytes > ~static_cast<UINTN>(0) - (EFI_PAGE_SIZE - 1)) return false;
    UINTN pages = (Bytes + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE;
    EFI_PHYSICAL_ADDRESS address = 0;
    if (EFI_ERROR(gSupportServices.BootServices->AllocatePages(AllocateAnyPages, EfiBootServicesData, pages, &address)))
      return false;
    address_ = address;
    pages_ = pages;
    return true;
  }
  void* Get() const { return reinterpret_cast<void*>(static_cast<UINTN>(address_)); }
  UINTN Bytes() const { return pages_ * EFI_PAGE_SIZE; }

 private:
  EFI_PHYSICAL_ADDRESS address_ = 0;
  UINTN pages_ = 0;
};

// The size query hands the volume a caller buffer of 0 bytes: a volume answers it with
// EFI_WARN_BUFFER_TOO_SMALL and the whole size, reading nothing, which is the answer the
// page-sized read below waits for (a null Buffer would be answered EFI_SUCCESS).
[[nodiscard]] EFI_STATUS AskFileSize(const EFI_FIRMWARE_VOLUME2_PROTOCOL* Volume, const EFI_GUID* FileGuid,
                                     UINTN* FileSize) {
  UINT8 probe = 0;
  void* buffer = &probe;
  UINTN size = 0;
  EFI_FV_FILETYPE type = 0;
  EFI_FV_FILE_ATTRIBUTES attributes = 0;
  UINT32 authentication = 0;
  EFI_STATUS status = Volume->ReadFile(Volume, FileGuid, &buffer, &size, &type, &attributes, &authentication);
  *FileSize = size;
  return status;
}

}  // namespace

bool VolumeHasFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* Volume, const EFI_GUID* FileGuid, UINTN* FileSize) {
  UINTN size = 0;
  if (Volume == nullptr || EFI_ERROR(AskFileSize(Volume, FileGuid, &size))) return false;
  if (FileSize != nullptr) *FileSize = size;
  return true;
}

[[nodiscard]] EFI_STATUS ReadFileCrc32(const EFI_FIRMWARE_VOLUME2_PROTOCOL* Volume, const EFI_GUID* FileGuid,
                                       UINT32* Crc) {
  if (Volume == nullptr) return EFI_ABORTED;
  UINTN size = 0;
  EFI_STATUS status = AskFileSize(Volume, FileGuid, &size);
  if (status != EFI_WARN_BUFFER_TOO_SMALL && status != EFI_BUFFER_TOO_SMALL) return EFI_ABORTED;
  if (size == 0) return EFI_ABORTED;
  PageBuffer pages;
  if (!pages.Allocate(size)) return EFI_OUT_OF_RESOURCES;
  void* buffer = pages.Get();
  UINTN read = size;
  EFI_FV_FILETYPE type = 0;
  EFI_FV_FILE_ATTRIBUTES attributes = 0;
  UINT32 authentication = 0;
  status = Volume->ReadFile(Volume, FileGuid, &buffer, &read, &type, &attributes, &authentication);
  // The contents must be in our pages and no larger than what was asked for: a volume
  // that changes its answer between the two calls is not believed.
  if (status != EFI_SUCCESS || buffer != pages.Get() || read == 0 || read > size) return EFI_ABORTED;
  if (EFI_ERROR(gSupportServices.BootServices->CalculateCrc32(buffer, read, Crc))) return EFI_ABORTED;
  return EFI_SUCCESS;
}

EFI_DEVICE_PATH_PROTOCOL* BuildFirmwareFilePath(EFI_HANDLE VolumeHandle, const EFI_GUID* FileGuid) {
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL* utilities = gDriverCore.DevicePathUtilities;
  EFI_DEVICE_PATH_PROTOCOL* volumePath = DevicePathFromHandle(VolumeHandle);
  if (utilities == nullptr || volumePath == nullptr) return nullptr;
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH node = {};
  node.Header.Type = MEDIA_DEVICE_PATH;
  node.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  SetDevicePathNodeLength(&node.Header, sizeof(node));
  CopyBytes(&node.FvFileName, FileGuid, sizeof(EFI_GUID));
  return utilities->AppendDeviceNode(volumePath, &node.Header);
}

void WriteShellOptionData(UINT8 (&Data)[kShellOptionDataSize], UINT32 Crc) {
  Data[0] = 'R';
  Data[1] = 'C';
  for (UINTN i = 0; i < sizeof(Crc); ++i) Data[2 + i] = static_cast<UINT8>(Crc >> (8 * i));
}

BOOLEAN ShellFileExists(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  if (DevicePath == nullptr) return FALSE;
  EFI_BOOT_SERVICES* bs = gSupportServices.BootServices;
  auto* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(DevicePath);
  EFI_HANDLE volumeHandle = nullptr;
  if (EFI_ERROR(bs->LocateDevicePath(&EFI_FIRMWARE_VOLUME2_PROTOCOL::kGuid, &remaining, &volumeHandle))) return FALSE;
  if (remaining == nullptr || !IsDevicePathNode(remaining, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP) ||
      DevicePathNodeLength(remaining) < sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH))
    return FALSE;
  const auto volume = HandleProtocol<EFI_FIRMWARE_VOLUME2_PROTOCOL>(bs, volumeHandle);
  if (!volume.Succeeded()) return FALSE;
  EFI_GUID fileGuid;
  CopyBytes(&fileGuid, reinterpret_cast<const UINT8*>(remaining) + sizeof(EFI_DEVICE_PATH_PROTOCOL), sizeof(fileGuid));
  return VolumeHasFile(volume.Interface, &fileGuid, nullptr) ? TRUE : FALSE;
}
