/*
 * Fills the shared gHii with protocol pointers found through boot services.
 * gSupportServices.BootServices must be set before LocateHiiProtocols runs, or the pointers stay
 * as they were.
 */
#include "support/hii/hii_services.h"

#include "support/services.h"
#include "uefi/protocols/hii_config_routing.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/protocols/hii_image.h"
#include "uefi/protocols/hii_string.h"

constinit HiiServices gHii = {};

namespace {

// Writes the pointer on success alone, so a failed lookup keeps its previous value.
template <typename Interface>
void Locate(const EFI_GUID& Guid, Interface** Pointer) {
  void* interface = nullptr;
  EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
  if (boot != nullptr && !EFI_ERROR(boot->LocateProtocol(&Guid, nullptr, &interface)))
    *Pointer = static_cast<Interface*>(interface);
}

}  // namespace

void LocateHiiProtocols() {
  Locate(EFI_HII_STRING_PROTOCOL_GUID, &gHii.String);
  Locate(EFI_HII_DATABASE_PROTOCOL_GUID, &gHii.Database);
  Locate(EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, &gHii.ConfigRouting);
  Locate(EFI_HII_FONT_PROTOCOL_GUID, &gHii.Font);
  Locate(EFI_HII_IMAGE_PROTOCOL_GUID, &gHii.Image);
}

// Also clears the two string package handles, which LocateHiiProtocols does not set again.
void ResetHiiServices() { gHii = HiiServices{}; }
