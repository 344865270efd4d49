// Our three deliverables, linked into the host program and started by name.
#include "boot_manager/core/driver_entry.h"
#include "setting_sync/setting_sync_entry.h"
#include "sim/platform/host_images.h"
#include "update_progress/app_entry.h"

REGISTER_HOST_IMAGE("Selvane", SelvaneEntryPoint, sim::ImageKind::BootServiceDriver);
REGISTER_HOST_IMAGE("SettingSync", SettingSyncEntryPoint, sim::ImageKind::BootServiceDriver);
REGISTER_HOST_IMAGE("UpdateProgress", UpdateProgressEntryPoint, sim::ImageKind::Application);
