#include "boot_manager/enumeration/validation/removal_offer.h"

#include "boot_manager/enumeration/platform_services.h"
#include "boot_manager/load_options/option_variable_name.h"
#include "uefi/tables.h"

bool OfferRemovalDecision(UINT16 Number, bool Remove) {
  BootManagerServicesProtocol* services = BootManagerServices();
  if (services == nullptr) return Remove;
  void* record = nullptr;
  if (EFI_ERROR(services->OptionFromVariable(services, BootOptionName(Number).Text, &EFI_GLOBAL_VARIABLE, &record)) ||
      record == nullptr) {
    return Remove;
  }
  OptionRemovalContext context = {};
  context.Header.Size = sizeof(OptionRemovalContext);
  context.Header.Status = 0;
  context.Record = record;
  context.Keep = Remove ? 0 : 1;
  TriggerSignalPoint(&kBootOptionRemovalSignal, &context.Header);
  if (context.Header.Status == kSignalPointPayloadChanged) Remove = context.Keep == 0;
  services->Release(services, record);
  return Remove;
}
