#include "boot_manager/entry/load_file_handle.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/entry/maintenance_entry.h"

constinit LoadFileEntryDevicePath gLoadFileEntryDevicePath = {
    {HARDWARE_DEVICE_PATH, 0x04, {20, 0}},
    kLoadFileEntryGuid,
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}},
};

constinit EFI_LOAD_FILE_PROTOCOL gMaintenanceLoadFile = {MaintenanceLoadFile};

[[nodiscard]] EFI_STATUS InstallLoadFileHandle() {
  gDriverCore.LoadFileHandle = nullptr;
  return gDriverCore.BootServices->InstallMultipleProtocolInterfaces(
      &gDriverCore.LoadFileHandle, &EFI_DEVICE_PATH_PROTOCOL::kGuid, &gLoadFileEntryDevicePath,
      &EFI_LOAD_FILE_PROTOCOL::kGuid, &gMaintenanceLoadFile, nullptr);
}
