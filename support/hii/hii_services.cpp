#include "support/hii/hii_services.h"

#include "support/services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/hii_config_routing.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/protocols/hii_image.h"
#include "uefi/protocols/hii_string.h"

constinit HiiServices gHii = {};

namespace {

template <typename P>
void Locate(P** Pointer) {
  EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
  if (boot == nullptr) return;
  const auto found = LocateProtocol<P>(boot);
  if (found.Succeeded()) *Pointer = found.Interface;
}

}  // namespace

void LocateHiiProtocols() {
  Locate(&gHii.String);
  Locate(&gHii.Database);
  Locate(&gHii.ConfigRouting);
  Locate(&gHii.Font);
  Locate(&gHii.Image);
}

// Also clears the two string package handles, which LocateHiiProtocols does not set again.
void ResetHiiServices() { gHii = HiiServices{}; }
