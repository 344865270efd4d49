// The driver handle menu: the handles a driver option can be added for, those with a
// device path but neither a file system nor a load file protocol.
#include "boot_manager/core/device_path.h"
#include "boot_manager/core/driver_state.h"
#include "boot_manager/device_path_text/device_path_to_display_string.h"
#include "boot_manager/maintenance_pages/menus/menu_builders.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/protocols/load_file.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

bool HandleCarries(EFI_HANDLE Handle, const EFI_GUID& Protocol) {
  void* interface = nullptr;
  return !EFI_ERROR(gSupportServices.BootServices->HandleProtocol(Handle, &Protocol, &interface));
}

}  // namespace

EFI_STATUS BuildDriverHandleMenu(MaintenanceContext*) {
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  EFI_STATUS status = gSupportServices.BootServices->LocateHandleBuffer(ByProtocol, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                                        nullptr, &count, &handles);
  if (EFI_ERROR(status)) return status;
  PoolPtr<EFI_HANDLE> owner(handles);

  UINTN listed = 0;
  for (UINTN i = 0; i < count; ++i) {
    if (HandleCarries(handles[i], EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID) ||
        HandleCarries(handles[i], EFI_LOAD_FILE_PROTOCOL_GUID)) {
      continue;
    }
    MenuEntry* entry = CreateMenuEntry(kHandleContextKind);
    if (entry == nullptr) return EFI_OUT_OF_RESOURCES;
    auto* context = static_cast<HandleContext*>(entry->Context);
    context->Handle = handles[i];
    context->DevicePath = DevicePathFromHandle(handles[i]);
    entry->OptionNumber = listed;
    entry->DisplayString = DevicePathToDisplayString(context->DevicePath);
    if (entry->DisplayString == nullptr) {
      FreeMenuEntry(entry);
      return EFI_OUT_OF_RESOURCES;
    }
    AppendMenuEntry(&gDriverHandleMenu, entry);
    ++listed;
  }
  gDriverHandleMenu.Count = listed;
  return EFI_SUCCESS;
}
