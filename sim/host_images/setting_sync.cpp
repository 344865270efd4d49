// SettingSync linked into the host program. Each start begins from the driver's state at
// load, as a freshly loaded image does.
#include "setting_sync/setting_sync_entry.h"
#include "setting_sync/setting_sync_state.h"
#include "sim/platform/host_images.h"

namespace {

EFI_STATUS EFIAPI StartSettingSync(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  ResetSettingSyncState();
  return SettingSyncEntryPoint(ImageHandle, SystemTable);
}

}  // namespace

REGISTER_HOST_IMAGE("SettingSync", StartSettingSync, sim::ImageKind::BootServiceDriver);
