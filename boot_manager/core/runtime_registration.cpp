#include "boot_manager/core/runtime_registration.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/protocol_notification.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi/protocols/runtime_address_registration.h"

namespace {

RuntimeAddressRegistrationProtocol* LocateRegistrationService() {
  return LocateProtocol<RuntimeAddressRegistrationProtocol>(gDriverCore.BootServices).Interface;
}

void EFIAPI OnRegistrationServiceInstalled(EFI_EVENT Event, void* Context) {
  RuntimeAddressRegistrationProtocol* service = LocateRegistrationService();
  if (service == nullptr) return;
  gDriverCore.AddressRegistration = service;
  (void)RegisterRuntimeAddress(&gDriverCore.AddressRegistration);  // best effort, like every registration
  CloseDriverEvent(&gDriverCore.AddressRegistrationEvent);
}

UINT64 AddressOf(const void* Variable) { return static_cast<UINT64>(reinterpret_cast<std::uintptr_t>(Variable)); }

}  // namespace

bool RuntimeRegistrationActive() { return gDriverCore.AddressRegistration != nullptr && gDriverCore.RuntimeCodeImage; }

[[nodiscard]] EFI_STATUS RegisterRuntimeAddress(const void* Variable) {
  if (!RuntimeRegistrationActive()) return EFI_ABORTED;
  return gDriverCore.AddressRegistration->RegisterAddress(AddressOf(Variable));
}

EFI_STATUS UnregisterRuntimeAddress(const void* Variable) {
  if (!RuntimeRegistrationActive()) return EFI_ABORTED;
  return gDriverCore.AddressRegistration->UnregisterAddress(AddressOf(Variable));
}

void SetUpRuntimeAddressRegistration() {
  const auto loadedImage =
      HandleProtocol<EFI_LOADED_IMAGE_PROTOCOL>(gDriverCore.BootServices, gDriverCore.ImageHandle).Interface;
  if (loadedImage != nullptr) gDriverCore.RuntimeCodeImage = loadedImage->ImageCodeType == EfiRuntimeServicesCode;

  RuntimeAddressRegistrationProtocol* service = LocateRegistrationService();
  if (service == nullptr) {
    // Best effort, as before: without the event the driver runs without address registration.
    (void)CreateProtocolNotification(RuntimeAddressRegistrationProtocol::kGuid, OnRegistrationServiceInstalled,
                                     &gDriverCore.AddressRegistrationEvent);
    return;
  }
  gDriverCore.AddressRegistration = service;
  (void)RegisterRuntimeAddress(&gDriverCore.AddressRegistration);  // best effort, like every registration
}
