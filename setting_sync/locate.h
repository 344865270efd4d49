// Protocol lookups through the boot services kept at start-up.
#pragma once

#include "setting_sync/setting_sync_state.h"
#include "uefi/protocol_access.h"

template <typename P>
ProtocolLookup<P> LocateInterface() {
  return LocateProtocol<P>(gSettingSync.BootServices);
}

inline bool IsProtocolInstalled(const EFI_GUID& Guid) {
  return LocateProtocol<void>(gSettingSync.BootServices, Guid).Succeeded();
}
