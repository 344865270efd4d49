#include "setting_sync/hob_list.h"

const void* FindHobList(const EFI_SYSTEM_TABLE* SystemTable) {
  for (UINTN i = 0; i < SystemTable->NumberOfTableEntries; ++i) {
    const EFI_CONFIGURATION_TABLE& entry = SystemTable->ConfigurationTable[i];
    if (entry.VendorGuid == EFI_HOB_LIST_GUID) return entry.VendorTable;
  }
  return nullptr;
}

const EFI_HOB_GUID_TYPE* FindGuidHob(const void* HobList, const EFI_GUID& Guid) {
  const auto* at = static_cast<const UINT8*>(HobList);
  if (at == nullptr) return nullptr;
  for (;;) {
    const auto* header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER*>(at);
    if (header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) return nullptr;
    if (header->HobType == EFI_HOB_TYPE_GUID_EXTENSION && header->HobLength >= sizeof(EFI_HOB_GUID_TYPE)) {
      const auto* hob = reinterpret_cast<const EFI_HOB_GUID_TYPE*>(at);
      if (hob->Name == Guid) return hob;
    }
    // A HOB shorter than its own header cannot be stepped over: the list is broken,
    // and walking on would never end.
    if (header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) return nullptr;
    at += header->HobLength;
  }
}
