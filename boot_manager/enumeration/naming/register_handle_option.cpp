#include "boot_manager/enumeration/naming/register_handle_option.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_usb_wwid.h"
#include "boot_manager/device_path_text/device_path_to_display_string.h"
#include "boot_manager/load_options/register_boot_option.h"
#include "support/memory/pool.h"
#include "uefi/device_path_nodes.h"

[[nodiscard]] EFI_STATUS RegisterHandleOption(EFI_HANDLE Handle, const CHAR16* Name) {
  EFI_DEVICE_PATH_PROTOCOL* devicePath = DevicePathFromHandle(Handle);
  if (devicePath == nullptr) return EFI_NOT_FOUND;

  PoolPtr<CHAR16> pathText;
  if (Name == nullptr) {
    pathText.Reset(DevicePathToDisplayString(devicePath));
    if (!pathText) return EFI_OUT_OF_RESOURCES;
    Name = pathText.Get();
  }

  // Options of USB devices name the device by its identity, not by the port it sits in.
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> shortForm;
  if (FindDevicePathNode(devicePath, MESSAGING_DEVICE_PATH, MSG_USB_DP) != nullptr ||
      FindDevicePathNode(devicePath, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP) != nullptr)
    shortForm.Reset(ToUsbWwidShortForm(devicePath));

  return RegisterBootOption(shortForm ? shortForm.Get() : devicePath, Name, kFirmwareOptionMark,
                            sizeof(kFirmwareOptionMark));
}
