#include "boot_manager/core/runtime_registration.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/protocol_notification.h"
#include "support/services.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi/protocols/runtime_address_registration.h"

namespace {

void* LocateRegistrationService() {
  void* interface = nullptr;
  if (EFI_ERROR(
          gSupportServices.BootServices->LocateProtocol(&kRuntimeAddressRegistrationProtocolGuid, nullptr, &interface)))
    return nullptr;
  return interface;
}

void EFIAPI OnRegistrationServiceInstalled(EFI_EVENT Event, void* Context) {
  void* service = LocateRegistrationService();
  if (service == nullptr) return;
  gDriverCore.AddressRegistration = static_cast<RuntimeAddressRegistrationProtocol*>(service);
  RegisterRuntimeAddress(&gDriverCore.AddressRegistration);
  CloseDriverEvent(&gDriverCore.AddressRegistrationEvent);
}

UINT64 AddressOf(const void* Variable) { return static_cast<UINT64>(reinterpret_cast<std::uintptr_t>(Variable)); }

}  // namespace

bool RuntimeRegistrationActive() { return gDriverCore.AddressRegistration != nullptr && gDriverCore.RuntimeCodeImage; }

EFI_STATUS RegisterRuntimeAddress(const void* Variable) {
  if (!RuntimeRegistrationActive()) return EFI_ABORTED;
  return gDriverCore.AddressRegistration->RegisterAddress(AddressOf(Variable));
}

EFI_STATUS UnregisterRuntimeAddress(const void* Variable) {
  if (!RuntimeRegistrationActive()) return EFI_ABORTED;
  return gDriverCore.AddressRegistration->UnregisterAddress(AddressOf(Variable));
}

void SetUpRuntimeAddressRegistration() {
  void* loadedImage = nullptr;
  if (!EFI_ERROR(gSupportServices.BootServices->HandleProtocol(gDriverCore.ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                                               &loadedImage)) &&
      loadedImage != nullptr)
    gDriverCore.RuntimeCodeImage =
        static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(loadedImage)->ImageCodeType == EfiRuntimeServicesCode;

  void* service = LocateRegistrationService();
  if (service == nullptr) {
    CreateProtocolNotification(kRuntimeAddressRegistrationProtocolGuid, OnRegistrationServiceInstalled,
                               &gDriverCore.AddressRegistrationEvent);
    return;
  }
  gDriverCore.AddressRegistration = static_cast<RuntimeAddressRegistrationProtocol*>(service);
  RegisterRuntimeAddress(&gDriverCore.AddressRegistration);
}
