// IsWindowsBootManagerPath and StoreTargetPartition.
#include "boot_manager/enumeration/hand_over/boot_manager_check.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/hand_over/boot_manager_version.h"
#include "boot_manager/enumeration/option_record.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "support/strings/strings.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocols/block_io.h"

namespace {

constexpr UINTN kListPathLimit = 128;
constexpr UINTN kDevicePathLimit = 0x10000;

bool IsBlank(CHAR16 Character) { return Character == u' '; }

// Whether Text occurs in a blank-separated path of the list.
bool ListPathContains(const CHAR16* List, const CHAR16* Text) {
  const CHAR16* cursor = List;
  while (*cursor != 0) {
    while (IsBlank(*cursor)) ++cursor;
    if (*cursor == 0) break;
    CHAR16 path[kListPathLimit] = {};
    UINTN length = 0;
    while (cursor[length] != 0 && !IsBlank(cursor[length]) && length + 1 < kListPathLimit) {
      path[length] = cursor[length];
      ++length;
    }
    if (WideFind(path, Text) != nullptr) return true;
    cursor += length;
    while (*cursor != 0 && !IsBlank(*cursor)) ++cursor;
  }
  return false;
}

// The first option of BootOrder, read whole; false when either is missing.
bool ReadFirstBootOption(BootOptionRecord* Record) {
  OrderVariable order;
  if (!ReadBootOrderVariable(&order) || order.Count() == 0) return false;
  return !EFI_ERROR(ReadBootOptionRecord(order.Entries()[0], Record));
}

}  // namespace

BOOLEAN IsWindowsBootManagerPath(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  if (DevicePath == nullptr) return FALSE;
  const EFI_DEVICE_PATH_PROTOCOL* fileNode = FindDevicePathNode(DevicePath, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP);
  if (fileNode == nullptr) return FALSE;
  PoolPtr<CHAR16> text{DuplicateFilePathName(fileNode)};
  if (!text || !ListPathContains(kWindowsBootManagerPathList, text.Get())) return FALSE;
  if (WideFind(text.Get(), kWindowsBootManagerPath) != nullptr) return BootManagerVersionAbove61(DevicePath);
  return TRUE;
}

EFI_STATUS StoreTargetPartition() {
  BootOptionRecord first;
  if (!ReadFirstBootOption(&first)) return EFI_NOT_FOUND;
  if (!first.WellFormed) return EFI_NOT_FOUND;
  const EFI_DEVICE_PATH_PROTOCOL* path = first.View.FilePathList;
  if (!IsHardDriveNode(path) || !IsWindowsBootManagerPath(path)) return EFI_SUCCESS;

  const HandleBuffer handles = HandleBuffer::Carrying<EFI_BLOCK_IO_PROTOCOL>(gSupportServices.BootServices);
  for (EFI_HANDLE handle : handles) {
    const EFI_DEVICE_PATH_PROTOCOL* device = DevicePathFromHandle(handle);
    if (device == nullptr || !MatchHardDriveNode(device, path)) continue;
    UINTN size = ValidDevicePathSize(device, kDevicePathLimit);
    if (size == 0) continue;
    SetTargetHddDevPath(size, device);
    break;
  }
  return EFI_SUCCESS;
}
