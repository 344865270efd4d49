// CalculateCrc32, the monotonic count and configuration tables.
#include <algorithm>

#include "sim/boot_services/crc32.h"
#include "sim/boot_services/impl.h"

namespace sim {

// Small services that check their arguments and then work on the shared state of the boot
// services. Changes to the configuration table list are mirrored into the system table and then
// announced through an event group.
EFI_STATUS BootServices::Impl::CalculateCrc32(void* data, UINTN size, UINT32* crc) {
  if (data == nullptr || crc == nullptr || size == 0) return EFI_INVALID_PARAMETER;
  *crc = Crc32(data, size);
  return EFI_SUCCESS;
}

// Hands out the current value and then advances it, so successive calls differ by one.
EFI_STATUS BootServices::Impl::GetNextMonotonicCount(UINT64* count) {
  if (count == nullptr) return EFI_INVALID_PARAMETER;
  *count = monotonic_count++;
  return EFI_SUCCESS;
}

EFI_STATUS BootServices::Impl::InstallConfigurationTable(const EFI_GUID* guid, void* table_pointer) {
  if (guid == nullptr) return EFI_INVALID_PARAMETER;
  auto found = std::find_if(configuration_tables.begin(), configuration_tables.end(),
                            [guid](const EFI_CONFIGURATION_TABLE& entry) { return entry.VendorGuid == *guid; });
  // A null table pointer means removal, and removing an unknown GUID changes and signals nothing.
  if (table_pointer == nullptr) {
    if (found == configuration_tables.end()) return EFI_NOT_FOUND;
    configuration_tables.erase(found);
  } else if (found != configuration_tables.end()) {
    found->VendorTable = table_pointer;
  } else {
    configuration_tables.push_back({*guid, table_pointer});
  }
  // Adding an entry can move the vector's storage, so the pointer is refreshed on each change, and
  // the checksum follows once both fields are set.
  if (system_table != nullptr) {
    system_table->NumberOfTableEntries = configuration_tables.size();
    system_table->ConfigurationTable = configuration_tables.empty() ? nullptr : configuration_tables.data();
    UpdateSystemTableCrc();
  }
  // Whoever waits for this table hears about it through the event group of its GUID.
  events.SignalGroup(*guid);
  return EFI_SUCCESS;
}

}  // namespace sim
