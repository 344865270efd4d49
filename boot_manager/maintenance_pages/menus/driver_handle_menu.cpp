// The driver handle menu: the handles a driver option can be added for, those with a
// device path but neither a file system nor a load file protocol.
#include "boot_manager/core/device_path.h"
#include "boot_manager/core/driver_state.h"
#include "boot_manager/device_path_text/device_path_to_display_string.h"
#include "boot_manager/maintenance_pages/menus/menu_builders.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/load_file.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

template <typename P>
bool HandleCarries(EFI_HANDLE Handle) {
  return HandleProtocol<P>(gDriverCore.BootServices, Handle).Succeeded();
}

}  // namespace

EFI_STATUS BuildDriverHandleMenu(MaintenanceContext*) {
  const HandleBuffer handles = HandleBuffer::Carrying<EFI_DEVICE_PATH_PROTOCOL>(gDriverCore.BootServices);
  if (EFI_ERROR(handles.Status())) return handles.Status();

  UINTN listed = 0;
  for (EFI_HANDLE handle : handles) {
    if (HandleCarries<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(handle) || HandleCarries<EFI_LOAD_FILE_PROTOCOL>(handle))
      continue;
    MenuEntry* entry = CreateMenuEntry(kHandleContextKind);
    if (entry == nullptr) return EFI_OUT_OF_RESOURCES;
    auto* context = static_cast<HandleContext*>(entry->Context);
    context->Handle = handle;
    context->DevicePath = DevicePathFromHandle(handle);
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
