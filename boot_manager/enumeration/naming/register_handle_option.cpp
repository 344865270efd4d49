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
  // Without pool for the short form now, no option is made: one under the full path
  // would be a twin of the one the next boot makes under the short form.
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> shortForm;
  if (FindDevicePathNode(devicePath, MESSAGING_DEVICE_PATH, MSG_USB_DP) != nullptr ||
      FindDevicePathNode(devicePath, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP) != nullptr) {
    EFI_DEVICE_PATH_PROTOCOL* made = nullptr;
    if (MakeUsbWwidShortForm(devicePath, &made) == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
    shortForm.Reset(made);
  }

  return RegisterBootOption(shortForm ? shortForm.Get() : devicePath, Name, kFirmwareOptionMark,
                            sizeof(kFirmwareOptionMark));
}
