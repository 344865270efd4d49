#include "boot_manager/enumeration/discovery/signed_usb_media.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/enumeration/discovery/boot_device_type.h"
#include "boot_manager/load_options/image_headers.h"
#include "uefi/device_path_nodes.h"

bool IsSignedUsbDefaultMedia(EFI_HANDLE Handle) {
  const EFI_DEVICE_PATH_PROTOCOL* path = DevicePathFromHandle(Handle);
  if (path == nullptr || IsDevicePathEndEntire(path) || PathHasCdRom(path)) return false;
  if (FindDevicePathNode(path, MEDIA_DEVICE_PATH, MEDIA_CDROM_DP) != nullptr) return false;
  if (GetBootDeviceType(path) != boot_device_type::UsbStorage) return false;
  IMAGE_DOS_HEADER dos = {};
  IMAGE_NT_HEADERS64 headers = {};
  if (EFI_ERROR(ReadImageHeaders(Handle, kDefaultLoaderPath, &dos, &headers))) return false;
  return headers.FileHeader.Machine == IMAGE_FILE_MACHINE_X64 &&
         ImageDataDirectory(headers, kImageDirectorySecurity).Size != 0;
}
