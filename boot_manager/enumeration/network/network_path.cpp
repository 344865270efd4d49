#include "boot_manager/enumeration/network/network_path.h"

#include "boot_manager/core/device_path_nodes.h"
#include "uefi/device_path_nodes.h"

namespace {

constexpr UINTN kNodeHeaderBytes = sizeof(EFI_DEVICE_PATH_PROTOCOL);
constexpr UINTN kVlanIdOffset = 4;

}  // namespace

void ScanNetworkPath(const EFI_DEVICE_PATH_PROTOCOL* DevicePath, NetworkPathNodes* Nodes) {
  *Nodes = {};
  if (DevicePath == nullptr) return;
  for (const EFI_DEVICE_PATH_PROTOCOL* node = DevicePath;
       !IsDevicePathEndEntire(node) && DevicePathNodeIsWalkable(node); node = NextDevicePathNode(node)) {
    if (node->Type != MESSAGING_DEVICE_PATH) continue;
    UINTN length = DevicePathNodeLength(node);
    const auto* bytes = reinterpret_cast<const UINT8*>(node);
    switch (node->SubType) {
      case MSG_MAC_ADDR_DP:
        if (length < kNodeHeaderBytes + kMacAddressFieldBytes) {
          Nodes->Malformed = true;
          break;
        }
        Nodes->MacAddress = bytes + kNodeHeaderBytes;
        break;
      case MSG_IPv4_DP: Nodes->Ipv4 = true; break;
      case MSG_IPv6_DP: Nodes->Ipv6 = true; break;
      case MSG_VLAN_DP:
        if (length < kVlanIdOffset + sizeof(UINT16)) {
          Nodes->Malformed = true;
          break;
        }
        Nodes->Vlan = true;
        Nodes->VlanId = ReadLe16(bytes + kVlanIdOffset);
        break;
      case MSG_URI_DP:
        Nodes->Uri = true;
        Nodes->UriText = length > kNodeHeaderBytes ? bytes + kNodeHeaderBytes : nullptr;
        Nodes->UriTextBytes = length > kNodeHeaderBytes ? length - kNodeHeaderBytes : 0;
        break;
      default: break;
    }
  }
}
