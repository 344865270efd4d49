#include "boot_manager/enumeration/discovery/signed_usb_media.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "uefi/device_path_nodes.h"
#include "boot_manager/enumeration/discovery/boot_device_type.h"
#include "boot_manager/load_options/image_headers.h"
#include "support/memory/memory.h"

namespace {

constexpr UINT16 kPe32Magic = 0x10B;
constexpr UINTN kSecurityDirectory = 4;
// Data directories of a 32-bit optional header start at its byte 96.
constexpr UINTN kPe32DataDirectoryOffset = 96;

UINT32 SecurityDirectorySize(const IMAGE_NT_HEADERS64& Headers) {
  const auto* optional = reinterpret_cast<const UINT8*>(&Headers.OptionalHeader);
  UINTN offset = Headers.OptionalHeader.Magic == kPe32Magic
                     ? kPe32DataDirectoryOffset + kSecurityDirectory * sizeof(IMAGE_DATA_DIRECTORY)
                     : offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) + kSecurityDirectory * sizeof(IMAGE_DATA_DIRECTORY);
  return ReadLe32(optional + offset + offsetof(IMAGE_DATA_DIRECTORY, Size));
}

}  // namespace

bool IsSignedUsbDefaultMedia(EFI_HANDLE Handle) {
  const EFI_DEVICE_PATH_PROTOCOL* path = DevicePathFromHandle(Handle);
  if (path == nullptr || IsDevicePathEndEntire(path) || PathHasCdRom(path)) return false;
  if (FindDevicePathNode(path, MEDIA_DEVICE_PATH, MEDIA_CDROM_DP) != nullptr) return false;
  if (GetBootDeviceType(path) != boot_device_type::UsbStorage) return false;
  IMAGE_DOS_HEADER dos = {};
  IMAGE_NT_HEADERS64 headers = {};
  if (EFI_ERROR(ReadImageHeaders(Handle, kDefaultLoaderPath, &dos, &headers))) return false;
  return headers.FileHeader.Machine == IMAGE_FILE_MACHINE_X64 && SecurityDirectorySize(headers) != 0;
}
