#include "setting_sync/startup.h"

#include "setting_sync/hob_list.h"
#include "setting_sync/locate.h"
#include "setting_sync/setting_sync_state.h"
#include "setting_sync/sync_markers.h"
#include "setting_sync/timer_wait.h"
#include "uefi/protocols/device_path_utilities.h"
#include "uefi/protocols/smm_base2.h"

namespace {

void LearnWhetherInSmm() {
  EFI_SMM_BASE2_PROTOCOL* smm_base = LocateInterface<EFI_SMM_BASE2_PROTOCOL>().Interface;
  if (smm_base == nullptr) return;
  BOOLEAN in_smm = FALSE;
  smm_base->InSmm(smm_base, &in_smm);
  gSettingSync.InSmm = in_smm;
  if (in_smm) smm_base->GetSmstLocation(smm_base, &gSettingSync.SmmSystemTable);
}

}  // namespace

void RunStartupSteps(EFI_SYSTEM_TABLE* SystemTable) {
  gSettingSync.SystemTable = SystemTable;
  gSettingSync.BootServices = SystemTable->BootServices;
  gSettingSync.DevicePathUtilities = LocateInterface<EFI_DEVICE_PATH_UTILITIES_PROTOCOL>().Interface;

  gSettingSync.HobList = FindHobList(SystemTable);
  if (FindGuidHob(gSettingSync.HobList, kSkipTimerWaitHobGuid) == nullptr) WaitOnPowerManagementTimer();

  LearnWhetherInSmm();
}
