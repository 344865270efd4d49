#include "boot_manager/load_options/file_by_device_path.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/core/driver_state.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/protocols/device_path_utilities.h"

namespace {

// Opens each file path node of Remaining below Current. On success *Current is the last
// file opened; on failure every handle opened here is closed.
EFI_STATUS WalkFilePath(const EFI_DEVICE_PATH_PROTOCOL* Remaining, EFI_FILE_PROTOCOL** Current) {
  for (const auto* node = Remaining; !IsDevicePathEndEntire(node); node = NextDevicePathNode(node)) {
    if (!IsDevicePathNode(node, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP) ||
        DevicePathNodeLength(node) < sizeof(FILEPATH_DEVICE_PATH)) {
      (*Current)->Close(*Current);
      return EFI_UNSUPPORTED;
    }
    FilePathName name(node);
    if (name.Text() == nullptr) {
      (*Current)->Close(*Current);
      return EFI_OUT_OF_RESOURCES;
    }
    EFI_FILE_PROTOCOL* opened = nullptr;
    EFI_STATUS status = (*Current)->Open(*Current, &opened, name.Text(), EFI_FILE_MODE_READ, 0);
    (*Current)->Close(*Current);
    if (EFI_ERROR(status)) return status;
    *Current = opened;
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS OpenFileByDevicePath(const EFI_DEVICE_PATH_PROTOCOL* DevicePath, EFI_FILE_PROTOCOL** FileHandle) {
  if (DevicePath == nullptr || FileHandle == nullptr) return EFI_INVALID_PARAMETER;
  EFI_BOOT_SERVICES* bs = gSupportServices.BootServices;
  auto* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(DevicePath);
  EFI_HANDLE device = nullptr;
  if (EFI_ERROR(bs->LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &remaining, &device))) return EFI_NOT_FOUND;
  void* interface = nullptr;
  if (EFI_ERROR(bs->HandleProtocol(device, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &interface)) || interface == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto* fileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(interface);
  EFI_FILE_PROTOCOL* current = nullptr;
  EFI_STATUS status = fileSystem->OpenVolume(fileSystem, &current);
  if (EFI_ERROR(status)) return status;

  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> rest(gDriverCore.DevicePathUtilities != nullptr
                                             ? gDriverCore.DevicePathUtilities->DuplicateDevicePath(remaining)
                                             : nullptr);
  if (!rest) {
    current->Close(current);
    return EFI_OUT_OF_RESOURCES;
  }
  status = WalkFilePath(rest.Get(), &current);
  if (EFI_ERROR(status)) return status;
  *FileHandle = current;
  return EFI_SUCCESS;
}
