#include "boot_manager/core/protocol_notification.h"

#include "boot_manager/core/driver_state.h"

[[nodiscard]] EFI_STATUS CreateProtocolNotification(const EFI_GUID& Protocol, EFI_EVENT_NOTIFY Function,
                                                    EFI_EVENT* Event) {
  EFI_BOOT_SERVICES* boot = gDriverCore.BootServices;
  EFI_STATUS status = boot->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Function, nullptr, Event);
  if (EFI_ERROR(status)) {
    *Event = nullptr;
    return status;
  }
  void* registration = nullptr;
  status = boot->RegisterProtocolNotify(&Protocol, *Event, &registration);
  if (EFI_ERROR(status)) return status;
  return boot->SignalEvent(*Event);
}

void CloseDriverEvent(EFI_EVENT* Event) {
  if (*Event == nullptr) return;
  gDriverCore.BootServices->CloseEvent(*Event);
  *Event = nullptr;
}
