// Module-wide state of the SettingSync driver: what the start-up steps located once.
// Zero at load; nothing persists between boots.
#pragma once

#include "uefi/tables.h"

struct EFI_DEVICE_PATH_UTILITIES_PROTOCOL;
struct EFI_SMM_SYSTEM_TABLE2;

struct SettingSyncState {
  EFI_SYSTEM_TABLE* SystemTable;
  EFI_BOOT_SERVICES* BootServices;
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL* DevicePathUtilities;
  const void* HobList;  // start of the HOB list, or null when the platform gave none
  BOOLEAN InSmm;
  EFI_SMM_SYSTEM_TABLE2* SmmSystemTable;  // fetched only when running inside SMM
};

extern constinit SettingSyncState gSettingSync;

// Back to the state at load (host tests run the driver many times in one process).
void ResetSettingSyncState();
