#include "setting_sync/main_step.h"

#include "setting_sync/locate.h"
#include "setting_sync/sync_setting.h"
#include "uefi/protocols/management_mailbox.h"
#include "uefi/protocols/sync_gate.h"

namespace {
// One below TPL_CALLBACK.
constexpr EFI_TPL kSyncNotifyTpl = TPL_CALLBACK - 1;
}  // namespace

[[nodiscard]] EFI_STATUS RunMainStep() {
  const auto gate = LocateInterface<SyncGateProtocol>();
  if (!gate.Succeeded()) return gate.Status;
  if (gate.Interface->IsSyncBlocked() == kSyncGateBlocked) return EFI_UNSUPPORTED;

  if (IsProtocolInstalled(ManagementMailboxProtocol::kGuid)) {
    SyncSetting(nullptr, nullptr);
    return EFI_SUCCESS;
  }

  EFI_BOOT_SERVICES* bs = gSettingSync.BootServices;
  EFI_EVENT event = nullptr;
  EFI_STATUS status = bs->CreateEvent(EVT_NOTIFY_SIGNAL, kSyncNotifyTpl, SyncSetting, nullptr, &event);
  if (EFI_ERROR(status)) return status;
  void* registration = nullptr;
  return bs->RegisterProtocolNotify(&ManagementMailboxProtocol::kGuid, event, &registration);
}
