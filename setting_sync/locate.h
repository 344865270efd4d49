// Protocol lookup by GUID through the boot services kept at start-up.
#pragma once

#include "setting_sync/setting_sync_state.h"

template <typename Interface>
EFI_STATUS LocateInterface(const EFI_GUID& Guid, Interface** Found) {
  void* interface = nullptr;
  EFI_STATUS status = gSettingSync.BootServices->LocateProtocol(&Guid, nullptr, &interface);
  *Found = EFI_ERROR(status) ? nullptr : static_cast<Interface*>(interface);
  return status;
}

inline bool IsProtocolInstalled(const EFI_GUID& Guid) {
  void* interface = nullptr;
  return !EFI_ERROR(LocateInterface(Guid, &interface));
}
