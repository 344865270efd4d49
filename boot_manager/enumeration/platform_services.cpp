#include "boot_manager/enumeration/platform_services.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/load_options/pass_variables.h"
#include "support/memory/memory.h"
#include "support/services.h"
#include "uefi/protocol_access.h"

namespace {

template <typename P>
P* Locate() {
  EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
  if (boot == nullptr) return nullptr;
  return LocateProtocol<P>(boot).Interface;
}

}  // namespace

PlatformServicesProtocol* LocatePlatformServices() { return Locate<PlatformServicesProtocol>(); }

const PlatformFeatureData* LocatePlatformFeatureData() { return Locate<PlatformFeatureData>(); }

BootDevicePriorityProtocol* LocateBootDevicePriority() { return Locate<BootDevicePriorityProtocol>(); }

BootManagerServicesProtocol* BootManagerServices() { return gDriverCore.BootManagerServices; }

bool FeatureFlagSet(const PlatformFeatureData* Data, PlatformFeatureFlag Flag) {
  // The byte index is checked against the block's size, so a flag beyond it reads as not set.
  if (Data == nullptr || Flag.Byte >= sizeof(Data->Bytes)) return false;
  return (Data->Bytes[Flag.Byte] & Flag.Mask) != 0;
}

bool FeaturePortBlocked(const PlatformFeatureData* Data, UINT16 Port) {
  if (Data == nullptr || Port >= kPlatformFeaturePortCount) return false;
  // Each port has one byte in the table, and only the exact blocked value counts; any other value
  // leaves the port unblocked.
  return Data->Bytes[kPlatformFeaturePortTableOffset + Port] == kFeaturePortBlocked;
}

[[nodiscard]] EFI_STATUS PlatformBootMode(UINT8* BootMode) {
  *BootMode = 0;
  PlatformServicesProtocol* services = LocatePlatformServices();
  if (services == nullptr) return EFI_NOT_FOUND;
  return services->GetBootMode(BootMode);
}

EFI_STATUS PlatformVendorDeviceKind(EFI_DEVICE_PATH_PROTOCOL* DevicePath, UINT16* Kind) {
  *Kind = 0;
  PlatformServicesProtocol* services = LocatePlatformServices();
  if (services == nullptr) return EFI_NOT_FOUND;
  *Kind = services->GetVendorDeviceKind(DevicePath);
  // The service returns a kind and no status, so success means only that the service was found.
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS NotifyPlatformEnumerationEnd() {
  PlatformServicesProtocol* services = LocatePlatformServices();
  if (services == nullptr) return EFI_NOT_FOUND;
  FlushPassWrites();
  services->EnumerationEnding(services);
  services->EnumerationEnded(services);
  // The platform acts on the end of the enumeration: it may change its settings and the
  // order lists, but it writes no load option, so the options read stay held.
  ForgetPassVariablesButLoadOptions();
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS LocateStoragePortMap(PlatformServicesProtocol* Services, StoragePortMapProtocol** PortMap) {
  *PortMap = nullptr;
  if (Services == nullptr) return EFI_NOT_FOUND;
  if (Services->StoragePortMap == nullptr) Services->StoragePortMap = Locate<StoragePortMapProtocol>();
  *PortMap = Services->StoragePortMap;
  return *PortMap != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS StoragePortTable(StoragePortMapProtocol* PortMap, std::span<const StoragePortMapEntry>* Table) {
  *Table = {};
  if (PortMap == nullptr) return EFI_NOT_FOUND;
  StoragePortMapEntry* entries = nullptr;
  UINTN count = 0;
  EFI_STATUS status = PortMap->GetPortTable(&entries, &count);
  if (EFI_ERROR(status)) return status;
  // The span refers to the protocol's own array without copying it. A null array gives an empty
  // table with success, whatever the count says.
  if (entries != nullptr) *Table = std::span<const StoragePortMapEntry>(entries, count);
  return EFI_SUCCESS;
}

bool CurrentBootOptionNumber(UINT16* Number) {
  BootManagerServicesProtocol* services = BootManagerServices();
  if (services == nullptr || services->CurrentBootOption == nullptr) return false;
  // The record is untyped, so the number is copied as bytes from its offset, which need not be
  // aligned. Number stays untouched when the function returns false.
  CopyBytes(Number, static_cast<const UINT8*>(services->CurrentBootOption) + kBootManagerRecordOptionNumberOffset,
            sizeof(*Number));
  return true;
}
