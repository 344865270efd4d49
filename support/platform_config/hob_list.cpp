#include "support/platform_config/hob_list.h"

#include "support/platform_config/platform_config_state.h"
#include "support/services.h"

void* FindConfigurationTable(const EFI_GUID& Guid) {
  const EFI_SYSTEM_TABLE* system = gSupportServices.SystemTable;
  if (system == nullptr || system->ConfigurationTable == nullptr) return nullptr;
  for (UINTN index = 0; index < system->NumberOfTableEntries; ++index)
    if (system->ConfigurationTable[index].VendorGuid == Guid) return system->ConfigurationTable[index].VendorTable;
  return nullptr;
}

[[nodiscard]] EFI_STATUS LocateHobList() {
  if (!gPlatformConfig.HobListSearched) {
    gPlatformConfig.HobList = FindConfigurationTable(EFI_HOB_LIST_GUID);
    gPlatformConfig.HobListSearched = true;
  }
  return gPlatformConfig.HobList != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

const void* HobList() {
  (void)LocateHobList();  // the list stays null when there is none
  return gPlatformConfig.HobList;
}

const EFI_HOB_GUID_TYPE* FindGuidHob(const EFI_GUID& Guid) {
  const auto* hob = static_cast<const UINT8*>(HobList());
  if (hob == nullptr) return nullptr;
  for (;;) {
    const auto* header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER*>(hob);
    if (header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) return nullptr;
    // A length of 0 would leave hob in place and loop for ever, so a length below the header size
    // ends the walk.
    if (header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) return nullptr;
    if (header->HobType == EFI_HOB_TYPE_GUID_EXTENSION && header->HobLength >= sizeof(EFI_HOB_GUID_TYPE)) {
      const auto* guidHob = reinterpret_cast<const EFI_HOB_GUID_TYPE*>(hob);
      if (guidHob->Name == Guid) return guidHob;
    }
    hob += header->HobLength;
  }
}

// A non-null Hob must be at least 24 bytes long, as FindGuidHob ensures, or the subtraction wraps.
// A 40-byte HOB gives 16 data bytes, and writes through the span change the HOB.
std::span<UINT8> GuidHobData(const EFI_HOB_GUID_TYPE* Hob) {
  if (Hob == nullptr) return {};
  auto* start = reinterpret_cast<UINT8*>(const_cast<EFI_HOB_GUID_TYPE*>(Hob));
  return std::span<UINT8>(start + sizeof(EFI_HOB_GUID_TYPE), Hob->Header.HobLength - sizeof(EFI_HOB_GUID_TYPE));
}

std::span<UINT8> FindGuidHobData(const EFI_GUID& Guid) { return GuidHobData(FindGuidHob(Guid)); }

// PI also uses 0 for a full-configuration boot, so the result alone does not show that the list is
// missing.
EFI_BOOT_MODE HobBootMode() {
  const auto* first = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE*>(HobList());
  // The boot mode is read only when it lies inside the first HOB.
  if (first == nullptr || first->Header.HobLength < offsetof(EFI_HOB_HANDOFF_INFO_TABLE, BootMode) + 4) return 0;
  return first->BootMode;
}
