#include "boot_manager/enumeration/discovery/option_deletion.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/core/device_path_usb_wwid.h"
#include "boot_manager/core/driver_state.h"
#include "boot_manager/enumeration/option_record.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/decision_trace.h"
#include "support/memory/memory.h"
#include "uefi/protocols/device_path_utilities.h"
#include "uefi/tables.h"

namespace {

// Whether the option's path, in full form, is DevicePath (Size bytes) byte for byte.
bool OptionPathEquals(const LoadOptionView& Option, const EFI_DEVICE_PATH_PROTOCOL* DevicePath, UINTN Size) {
  const EFI_DEVICE_PATH_PROTOCOL* path = Option.FilePathList;
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> expanded;
  UINTN pathSize = Option.FilePathListLength;
  if (IsDevicePathNode(path, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP)) {
    expanded.Reset(FromUsbWwidShortForm(path));
    if (expanded) {
      path = expanded.Get();
      pathSize = gDriverCore.DevicePathUtilities->GetDevicePathSize(path);
    }
  }
  pathSize = ValidDevicePathSize(path, pathSize);
  return pathSize == Size && CompareBytes(path, DevicePath, Size) == 0;
}

UINTN PathSize(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  if (DevicePath == nullptr || gDriverCore.DevicePathUtilities == nullptr) return 0;
  return gDriverCore.DevicePathUtilities->GetDevicePathSize(DevicePath);
}

}  // namespace

EFI_STATUS DeleteOptionForHandle(EFI_HANDLE Handle, const CHAR8* Rule) {
  const EFI_DEVICE_PATH_PROTOCOL* devicePath = DevicePathFromHandle(Handle);
  UINTN size = PathSize(devicePath);
  if (size == 0) return EFI_NOT_FOUND;
  OrderVariable order;
  if (!ReadBootOrderVariable(&order)) return EFI_NOT_FOUND;
  for (UINTN i = 0; i < order.Count(); ++i) {
    UINT16 number = order.Entries()[i];
    BootOptionRecord record;
    if (EFI_ERROR(ReadBootOptionRecord(number, &record))) return EFI_OUT_OF_RESOURCES;
    if (!record.WellFormed || !OptionPathEquals(record.View, devicePath, size)) continue;
    TraceOptionDecision(number, record.View, Rule);
    DeleteBootOption(number, nullptr, nullptr);
    order.RemoveAt(i);
    return WriteBootOrderVariable(order);
  }
  return WriteBootOrderVariable(order);
}

EFI_STATUS DeleteOptionsForPath(const EFI_DEVICE_PATH_PROTOCOL* DevicePath, const CHAR8* Rule) {
  UINTN size = PathSize(DevicePath);
  if (size == 0) return EFI_INVALID_PARAMETER;
  OrderVariable order;
  if (!ReadBootOrderVariable(&order)) return EFI_NOT_FOUND;
  UINTN i = 0;
  while (i < order.Count()) {
    UINT16 number = order.Entries()[i];
    BootOptionRecord record;
    EFI_STATUS status = ReadBootOptionRecord(number, &record);
    if (status == EFI_NOT_FOUND) {
      TraceOptionDecision(number, nullptr, 0, "deleted: option variable missing");
      order.RemoveAt(i);
      continue;
    }
    if (!EFI_ERROR(status) && record.WellFormed && OptionPathEquals(record.View, DevicePath, size)) {
      TraceOptionDecision(number, record.View, Rule);
      DeleteBootOption(number, nullptr, nullptr);
      order.RemoveAt(i);
      continue;
    }
    ++i;
  }
  return WriteBootOrderVariable(order);
}
