// Our three deliverables, linked into the host program and started by name. Selvane's
// every start begins from the driver's state at load, as a freshly loaded image does.
#include "boot_manager/core/driver_state.h"
#include "boot_manager/entry/driver_entry.h"
#include "boot_manager/enumeration/naming/device_name_table.h"
#include "boot_manager/load_options/pass_variables.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "boot_manager/maintenance_pages/session/maintenance_context.h"
#include "boot_manager/maintenance_pages/session/session.h"
#include "setting_sync/setting_sync_entry.h"
#include "sim/platform/host_images.h"
#include "support/hii/hii_services.h"
#include "support/platform_config/platform_config_state.h"
#include "update_progress/app_entry.h"

namespace {

EFI_STATUS EFIAPI StartSelvane(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  ResetDriverCoreState();
  ResetVariablePass();
  ResetPlatformConfigState();
  ResetNamingState();
  ResetMaintenanceContext();
  ResetMaintenanceSession();
  gPageOpcodes = {};
  gHii = HiiServices{};
  return SelvaneEntryPoint(ImageHandle, SystemTable);
}

}  // namespace

REGISTER_HOST_IMAGE("Selvane", StartSelvane, sim::ImageKind::BootServiceDriver);
REGISTER_HOST_IMAGE("SettingSync", SettingSyncEntryPoint, sim::ImageKind::BootServiceDriver);
REGISTER_HOST_IMAGE("UpdateProgress", UpdateProgressEntryPoint, sim::ImageKind::Application);
