#include "setting_sync/sync_setting.h"

#include "setting_sync/locate.h"
#include "setting_sync/pool_buffer.h"
#include "setting_sync/setting_exchange.h"
#include "uefi/protocols/platform_feature_data.h"
#include "uefi/protocols/platform_services.h"

namespace {

constexpr UINT8 kSettingOff = 0;
constexpr UINT8 kSettingOn = 1;
constexpr UINT8 kPlatformWantsOn = 1;

// Reads the setting into Setting; false when no setting byte could be read.
bool ReadSettingBytes(PoolBuffer& Setting, UINT32* Size) {
  *Size = 1;
  if (!Setting.AllocateZeroed(*Size)) return false;
  EFI_STATUS status = ReadSetting(Size, Setting.Bytes());
  if (status == EFI_BUFFER_TOO_SMALL) {
    if (!Setting.AllocateZeroed(*Size)) return false;
    status = ReadSetting(Size, Setting.Bytes());
  }
  // A read that returned no data leaves nothing to compare.
  return !EFI_ERROR(status) && *Size != 0;
}

// The value the setting must change to, or false when it stays as it is: only 0 and 1
// are the driver's values, any other byte is left alone.
bool ChangedValue(UINT8 Current, bool PlatformWantsOn, UINT8* Next) {
  if (PlatformWantsOn && Current == kSettingOff) *Next = kSettingOn;
  else if (!PlatformWantsOn && Current == kSettingOn) *Next = kSettingOff;
  else return false;
  return true;
}

void Reconcile(PlatformServicesProtocol* Services, PoolBuffer& Setting) {
  UINT32 size = 0;
  if (!ReadSettingBytes(Setting, &size)) return;
  const bool wants_on =
      Services->QuerySetting(kPlatformSettingSyncTarget, kPlatformSettingSyncInstance) == kPlatformWantsOn;
  if (!ChangedValue(Setting.Bytes()[0], wants_on, &Setting.Bytes()[0])) return;
  if (!EFI_ERROR(WriteSetting(size, Setting.Bytes()))) CommitSetting();
}

bool FeatureEnabled(const PlatformFeatureData* Data, PlatformFeatureFlag Flag) {
  return (Data->Bytes[Flag.Byte] & Flag.Mask) != 0;
}

}  // namespace

void EFIAPI SyncSetting(EFI_EVENT Event, void* Context) {
  const auto services = LocateInterface<PlatformServicesProtocol>();
  if (!services.Succeeded()) return;
  const auto features = LocateInterface<PlatformFeatureData>();
  if (!features.Succeeded()) return;

  PoolBuffer setting;
  if (FeatureEnabled(features.Interface, kFeatureSettingSync)) Reconcile(services.Interface, setting);
  if (Event != nullptr) gSettingSync.BootServices->CloseEvent(Event);
}
