// Typed access to the platform's outside service protocols: each lookup goes through
// LocateProtocol (the boot manager services through the pointer the driver keeps), and
// the feature data block is read only within its size.
#pragma once

#include <span>

#include "boot_manager/load_options/pass_variables.h"

#include "uefi/protocols/boot_device_priority.h"
#include "uefi/protocols/boot_manager_services.h"
#include "uefi/protocols/platform_feature_data.h"
#include "uefi/protocols/platform_services.h"
#include "uefi/protocols/storage_port_map.h"

PlatformServicesProtocol* LocatePlatformServices();
const PlatformFeatureData* LocatePlatformFeatureData();
BootDevicePriorityProtocol* LocateBootDevicePriority();
// The boot manager services the driver's notification found (null until then).
BootManagerServicesProtocol* BootManagerServices();

// A feature flag of the data block; false without the block.
bool FeatureFlagSet(const PlatformFeatureData* Data, PlatformFeatureFlag Flag);
// The feature data marks the storage port blocked; ports beyond the table never are.
bool FeaturePortBlocked(const PlatformFeatureData* Data, UINT16 Port);

// The platform boot mode; EFI_NOT_FOUND without the platform services.
[[nodiscard]] EFI_STATUS PlatformBootMode(UINT8* BootMode);
// The vendor device kind of a device path; EFI_NOT_FOUND without the platform services.
EFI_STATUS PlatformVendorDeviceKind(EFI_DEVICE_PATH_PROTOCOL* DevicePath, UINT16* Kind);
// The two end-of-enumeration steps (byte 313, then byte 93); returns the lookup status.
[[nodiscard]] EFI_STATUS NotifyPlatformEnumerationEnd();

// The storage port map: the services' cached interface, looked up and kept there when
// null. EFI_NOT_FOUND when neither exists.
[[nodiscard]] EFI_STATUS LocateStoragePortMap(PlatformServicesProtocol* Services, StoragePortMapProtocol** PortMap);
EFI_STATUS StoragePortTable(StoragePortMapProtocol* PortMap, std::span<const StoragePortMapEntry>* Table);

// The number of the option the boot manager is booting; false when it has no record.
bool CurrentBootOptionNumber(UINT16* Number);
// Sets the marker byte of every entry of the boot manager's option list for which
// Select(entry) holds; EFI_NOT_FOUND without the boot manager services.
template <typename Predicate>
EFI_STATUS MarkBootManagerOptions(Predicate Select);

// ---- template definitions ----

template <typename Predicate>
EFI_STATUS MarkBootManagerOptions(Predicate Select) {
  BootManagerServicesProtocol* services = BootManagerServices();
  if (services == nullptr) return EFI_NOT_FOUND;
  ListEntry* head = nullptr;
  FlushPassWrites();  // the platform builds its list from the stored order
  EFI_STATUS status = services->GetOptionList(services, &head);
  if (EFI_ERROR(status) || head == nullptr) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  for (ListEntry* link = head->ForwardLink; link != head; link = link->ForwardLink) {
    auto* entry = ListRecord<BootManagerOptionEntry>(link, offsetof(BootManagerOptionEntry, Link));
    if (Select(*entry)) entry->Marked = 1;
  }
  return EFI_SUCCESS;
}
