#include "support/platform_config/smm_channel.h"

#include "support/platform_config/hob_list.h"
#include "support/platform_config/platform_config_state.h"
#include "support/services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/smm_communication.h"
#include "uefi/tables.h"

namespace {

void* FindCommunicationRegion() {
  const auto* table =
      static_cast<const SmmCommunicationRegionTable*>(FindConfigurationTable(kSmmCommunicationRegionTableGuid));
  if (table == nullptr || table->DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)) return nullptr;
  const auto* entry = reinterpret_cast<const UINT8*>(table + 1);
  for (UINT32 index = 0; index < table->NumberOfEntries; ++index, entry += table->DescriptorSize) {
    const auto* descriptor = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR*>(entry);
    if (descriptor->Type == EfiConventionalMemory &&
        descriptor->NumberOfPages * EFI_PAGE_SIZE >= kSmmCommunicationBufferMinimum)
      return reinterpret_cast<void*>(static_cast<std::uintptr_t>(descriptor->PhysicalStart));
  }
  return nullptr;
}

}  // namespace

EFI_SMM_COMMUNICATION_PROTOCOL* SmmCommunication() {
  EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
  if (gPlatformConfig.SmmCommunication == nullptr && boot != nullptr) {
    const auto found = LocateProtocol<EFI_SMM_COMMUNICATION_PROTOCOL>(boot);
    if (found.Succeeded()) gPlatformConfig.SmmCommunication = found.Interface;
  }
  return gPlatformConfig.SmmCommunication;
}

void* SmmCommunicationBuffer() {
  // The flag, not the pointer, marks the search as done, so a null result is remembered as well.
  if (!gPlatformConfig.CommunicationBufferSearched) {
    gPlatformConfig.CommunicationBuffer = FindCommunicationRegion();
    gPlatformConfig.CommunicationBufferSearched = true;
  }
  return gPlatformConfig.CommunicationBuffer;
}
