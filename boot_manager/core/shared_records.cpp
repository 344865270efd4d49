#include "boot_manager/core/shared_records.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/signal_points.h"
#include "support/memory/pool.h"
#include "uefi/protocol_access.h"

namespace {

void* Locate(const EFI_GUID& Guid) {
  return LocateProtocol<void>(gDriverCore.BootServices, Guid).Interface;
}

[[nodiscard]] EFI_STATUS Install(const EFI_GUID& Guid, void* Interface) {
  EFI_HANDLE handle = nullptr;
  return gDriverCore.BootServices->InstallProtocolInterface(&handle, &Guid, EFI_NATIVE_INTERFACE, Interface);
}

}  // namespace

[[nodiscard]] EFI_STATUS FindOrCreateSignalPointList() {
  if (void* installed = Locate(kSignalPointListProtocolGuid)) {
    gDriverCore.SignalPointList = static_cast<ListEntry*>(installed);
    return EFI_SUCCESS;
  }
  auto* head = static_cast<ListEntry*>(PoolAlloc(sizeof(ListEntry)));
  if (head == nullptr) return EFI_OUT_OF_RESOURCES;
  ListInitialize(head);
  gDriverCore.SignalPointList = head;
  return Install(kSignalPointListProtocolGuid, head);
}

[[nodiscard]] EFI_STATUS FindOrCreateSharedState() {
  if (void* installed = Locate(kBootManagerSharedStateGuid)) {
    gDriverCore.SharedState = static_cast<BootManagerSharedState*>(installed);
    return EFI_SUCCESS;
  }
  auto* state = static_cast<BootManagerSharedState*>(PoolAllocZeroed(sizeof(BootManagerSharedState)));
  if (state == nullptr) return EFI_OUT_OF_RESOURCES;
  InitializeBootManagerSharedState(state);
  EFI_STATUS status = Install(kBootManagerSharedStateGuid, state);
  if (EFI_ERROR(status)) {
    PoolFree(state);
    return status;
  }
  gDriverCore.SharedState = state;
  return EFI_SUCCESS;
}
