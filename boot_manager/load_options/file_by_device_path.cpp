#include "boot_manager/load_options/file_by_device_path.h"

#include <utility>

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/core/driver_state.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/device_path_utilities.h"
#include "uefi/scoped_file.h"

namespace {

// Opens each file path node of Remaining below the file File holds. On success File
// holds the last file opened; on failure every handle, File's included, is closed here.
[[nodiscard]] EFI_STATUS WalkFilePath(const EFI_DEVICE_PATH_PROTOCOL* Remaining, ScopedFile* File) {
  ScopedFile current(File->Release());
  for (const auto* node = Remaining; !IsDevicePathEndEntire(node); node = NextDevicePathNode(node)) {
    if (!IsDevicePathNode(node, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP) ||
        DevicePathNodeLength(node) < sizeof(FILEPATH_DEVICE_PATH)) {
      return EFI_UNSUPPORTED;
    }
    PoolPtr<CHAR16> name(DuplicateFilePathName(node));
    if (!name) return EFI_OUT_OF_RESOURCES;
    EFI_FILE_PROTOCOL* opened = nullptr;
    const EFI_STATUS status = current->Open(current.Get(), &opened, name.Get(), EFI_FILE_MODE_READ, 0);
    current.Reset(EFI_ERROR(status) ? nullptr : opened);  // the directory is closed once its child is open
    if (EFI_ERROR(status)) return status;
  }
  *File = std::move(current);
  return EFI_SUCCESS;
}

}  // namespace

[[nodiscard]] EFI_STATUS OpenFileByDevicePath(const EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                                              EFI_FILE_PROTOCOL** FileHandle) {
  if (DevicePath == nullptr || FileHandle == nullptr) return EFI_INVALID_PARAMETER;
  EFI_BOOT_SERVICES* bs = gSupportServices.BootServices;
  auto* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(DevicePath);
  EFI_HANDLE device = nullptr;
  if (EFI_ERROR(bs->LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid, &remaining, &device)))
    return EFI_NOT_FOUND;
  auto* fileSystem = HandleProtocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(bs, device).Interface;
  if (fileSystem == nullptr) return EFI_NOT_FOUND;
  EFI_FILE_PROTOCOL* volume = nullptr;
  EFI_STATUS status = fileSystem->OpenVolume(fileSystem, &volume);
  if (EFI_ERROR(status)) return status;
  ScopedFile current(volume);

  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> rest(gDriverCore.DevicePathUtilities != nullptr
                                             ? gDriverCore.DevicePathUtilities->DuplicateDevicePath(remaining)
                                             : nullptr);
  if (!rest) return EFI_OUT_OF_RESOURCES;
  status = WalkFilePath(rest.Get(), &current);
  if (EFI_ERROR(status)) return status;
  *FileHandle = current.Release();
  return EFI_SUCCESS;
}
