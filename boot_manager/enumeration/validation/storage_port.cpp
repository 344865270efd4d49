#include "boot_manager/enumeration/validation/storage_port.h"

#include <bit>

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/enumeration/platform_services.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/device_path_nodes.h"

namespace {

constexpr UINTN kControllerDeviceOffset = 5;
constexpr UINTN kControllerFunctionOffset = 4;

bool IsPortNode(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  return IsDevicePathNode(Node, MESSAGING_DEVICE_PATH, MSG_SATA_DP) ||
         IsDevicePathNode(Node, MESSAGING_DEVICE_PATH, MSG_ATAPI_DP);
}

UINT16 SataPort(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  if (DevicePathNodeLength(Node) < sizeof(SATA_DEVICE_PATH)) return kNoStoragePort;
  const auto* bytes = reinterpret_cast<const UINT8*>(Node);
  UINT16 hbaPort = ReadLe16(bytes + offsetof(SATA_DEVICE_PATH, HBAPortNumber));
  UINT16 multiplier = ReadLe16(bytes + offsetof(SATA_DEVICE_PATH, PortMultiplierPortNumber));
  if ((multiplier & 0x8000) == 0) return hbaPort;
  // The HBA port number is then a mask of ports: the highest one counts.
  if (hbaPort == 0) return kNoStoragePort;
  return static_cast<UINT16>(15 - std::countl_zero(hbaPort));
}

UINT16 AtapiPort(const EFI_DEVICE_PATH_PROTOCOL* Controller, const EFI_DEVICE_PATH_PROTOCOL* Node,
                 std::span<const StoragePortMapEntry> Table) {
  if (DevicePathNodeLength(Controller) <= kControllerDeviceOffset ||
      DevicePathNodeLength(Node) < sizeof(ATAPI_DEVICE_PATH)) {
    return kNoStoragePort;
  }
  const auto* controller = reinterpret_cast<const UINT8*>(Controller);
  const auto* atapi = reinterpret_cast<const ATAPI_DEVICE_PATH*>(Node);
  for (const StoragePortMapEntry& entry : Table) {
    if (entry.PciDevice == controller[kControllerDeviceOffset] &&
        entry.PciFunction == controller[kControllerFunctionOffset] && entry.Channel == atapi->PrimarySecondary &&
        entry.Drive == atapi->SlaveMaster) {
      return entry.Port;
    }
  }
  return kNoStoragePort;
}

// The storage port a path reaches: the first SATA or ATAPI node after the first node.
UINT16 PortOfPath(const EFI_DEVICE_PATH_PROTOCOL* Path, std::span<const StoragePortMapEntry> Table) {
  if (IsDevicePathEndEntire(Path) || !DevicePathNodeIsWalkable(Path)) return kNoStoragePort;
  const EFI_DEVICE_PATH_PROTOCOL* previous = Path;
  for (const auto* node = NextDevicePathNode(Path); !IsDevicePathEndEntire(node) && DevicePathNodeIsWalkable(node);
       previous = node, node = NextDevicePathNode(node)) {
    if (!IsPortNode(node)) continue;
    return node->SubType == MSG_SATA_DP ? SataPort(node) : AtapiPort(previous, node, Table);
  }
  return kNoStoragePort;
}

}  // namespace

[[nodiscard]] EFI_STATUS StoragePortBlocked(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  PlatformServicesProtocol* services = LocatePlatformServices();
  StoragePortMapProtocol* portMap = nullptr;
  if (services == nullptr || EFI_ERROR(LocateStoragePortMap(services, &portMap))) return EFI_SUCCESS;
  const PlatformFeatureData* feature = LocatePlatformFeatureData();
  if (feature == nullptr) return EFI_NOT_FOUND;
  if (FeatureFlagSet(feature, kFeaturePortsNeverBlocked)) return EFI_NOT_FOUND;
  if (DevicePath == nullptr) return EFI_NOT_FOUND;

  std::span<const StoragePortMapEntry> table;
  StoragePortTable(portMap, &table);
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> expanded(ExpandHardDriveShortForm(DevicePath));
  UINT16 port = PortOfPath(expanded ? expanded.Get() : DevicePath, table);
  return FeaturePortBlocked(feature, port) ? EFI_SUCCESS : EFI_NOT_FOUND;
}
