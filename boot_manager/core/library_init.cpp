#include "boot_manager/core/library_init.h"

#include "boot_manager/core/boot_script_table.h"
#include "boot_manager/core/cmos_backup.h"
#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/flash_map_setup.h"
#include "boot_manager/core/flash_part.h"
#include "boot_manager/core/library_strings_setup.h"
#include "boot_manager/core/protocol_notification.h"
#include "boot_manager/core/runtime_registration.h"
#include "boot_manager/core/shared_records.h"
#include "boot_manager/core/signal_points.h"
#include "boot_manager/core/spi_controller.h"
#include "boot_manager/core/timer_calibration.h"
#include "boot_manager/core/variable_store_setup.h"
#include "support/hii/hii_services.h"
#include "support/hii/hii_strings.h"
#include "support/platform_config/hob_list.h"
#include "support/services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/device_path_utilities.h"

namespace {

constexpr EFI_GUID kDxeServicesTableGuid = {
    0x05ad34ba, 0x6f02, 0x4214, {0x95, 0x2e, 0x4d, 0xa0, 0x39, 0x8e, 0x2b, 0xb9}};

[[nodiscard]] EFI_STATUS KeepSystemTables(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  SupportInitialize(SystemTable);
  gDriverCore.ImageHandle = ImageHandle;
  const auto utilities = LocateProtocol<EFI_DEVICE_PATH_UTILITIES_PROTOCOL>(gSupportServices.BootServices);
  if (utilities.Succeeded()) gDriverCore.DevicePathUtilities = utilities.Interface;
  return utilities.Status;
}

[[nodiscard]] EFI_STATUS FindDxeServices() {
  gDriverCore.DxeServices = static_cast<EFI_DXE_SERVICES*>(FindConfigurationTable(kDxeServicesTableGuid));
  return gDriverCore.DxeServices != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

}  // namespace

LibraryInitResult LibraryInitialize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  LibraryInitResult result = {};
  EFI_STATUS* step = result.Step;  // step[n - 1] is step n; steps without a status succeed
  step[0] = KeepSystemTables(ImageHandle, SystemTable);
  step[1] = LocateHobList();
  TimerCalibrationWait();
  step[3] = FindOrCreateSignalPointList();
  step[4] = FindDxeServices();
  SetUpRuntimeAddressRegistration();
  LocateFlashMap();
  step[7] = RegisterRuntimeAddress(&gDriverCore.Flash.PartDescriptor);
  SetUpBootScriptTable();
  step[9] = SetUpVariableStoreAccess();
  step[10] = SetUpSpiController();
  step[11] = IdentifyFlashPart();
  LocateHiiProtocols();
  LocateFlashServices();
  SettleCmosBackup();
  step[15] = FindOrCreateSharedState();
  step[16] = EFI_ERROR(step[15]) ? EFI_NOT_STARTED : RegisterBootLibStrings();
  // The package list of the strings is pool too: a boot without them would name every
  // device by its path and rewrite the options named before.
  gDriverCore.SharedStateDeferred = step[15] == EFI_OUT_OF_RESOURCES || (!EFI_ERROR(step[15]) && EFI_ERROR(step[16]));
  step[17] = RegisterUtilityLibStrings();
  return result;
}

void CompleteSharedStateSetUp() {
  if (!gDriverCore.SharedStateDeferred) return;
  gDriverCore.SharedStateDeferred = false;
  if (gDriverCore.SharedState == nullptr && EFI_ERROR(FindOrCreateSharedState())) return;
  if (gHii.LibraryStrings == nullptr) (void)RegisterBootLibStrings();  // a failure is retried when enumerating
}

void LibraryTeardown() {
  EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
  if (boot == nullptr) return;
  // The entry failed and the image goes away: its setup-forms handler must not stay
  // registered in the shared signal point list.
  UnregisterSignalHandler(gDriverCore.SetupFormsHandler);
  gDriverCore.SetupFormsHandler = nullptr;

  CloseDriverEvent(&gDriverCore.BootManagerServicesEvent);
  TearDownSpiController();
  CloseDriverEvent(&gDriverCore.Variables.ExitBootServicesEvent);
  if (gDriverCore.Variables.RuntimeServices != nullptr) {
    UnregisterRuntimeAddress(&gDriverCore.Variables.RuntimeServices);
    UnregisterRuntimeAddress(&gDriverCore.Variables.ZeroIdRegion);
  }
  CloseDriverEvent(&gDriverCore.ReadyToLockEvent);
  UnregisterRuntimeAddress(&gDriverCore.Flash.PartDescriptor);
  CloseDriverEvent(&gDriverCore.Flash.ExitBootServicesEvent);
  if (gDriverCore.AddressRegistrationEvent != nullptr) {
    CloseDriverEvent(&gDriverCore.AddressRegistrationEvent);
    return;
  }
  UnregisterRuntimeAddress(&gDriverCore.AddressRegistration);
}
