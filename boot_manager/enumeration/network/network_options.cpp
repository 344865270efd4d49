#include "boot_manager/enumeration/network/network_options.h"

#include <span>

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/naming/register_handle_option.h"
#include "boot_manager/enumeration/network/network_path.h"
#include "boot_manager/enumeration/network/network_policy.h"
#include "boot_manager/enumeration/platform_services.h"
#include "boot_manager/enumeration/platform_setup.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/print/format.h"
#include "support/services.h"
#include "support/strings/strings.h"
#include "uefi/device_path_nodes.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocols/load_file.h"
#include "uefi/tables.h"

namespace {

// The adapters seen in this pass, by the 32-byte address field of their MAC node.
struct MacSlots {
  UINT8 Addresses[kMacSlotCount][kMacAddressFieldBytes];

  // The adapter's index; a new address takes the first free slot. kMacSlotCount when
  // every slot holds another address.
  UINTN IndexOf(const UINT8* Address) {
    static constexpr UINT8 kFree[kMacAddressFieldBytes] = {};
    for (UINTN i = 0; i < kMacSlotCount; ++i)
      if (CompareBytes(Addresses[i], Address, kMacAddressFieldBytes) == 0) return i;
    for (UINTN i = 0; i < kMacSlotCount; ++i) {
      if (CompareBytes(Addresses[i], kFree, kMacAddressFieldBytes) != 0) continue;
      CopyBytes(Addresses[i], Address, kMacAddressFieldBytes);
      return i;
    }
    return kMacSlotCount;
  }
};

bool PathHasUsbNode(const EFI_DEVICE_PATH_PROTOCOL* Path) {
  return FindDevicePathNode(Path, MESSAGING_DEVICE_PATH, MSG_USB_DP) != nullptr ||
         FindDevicePathNode(Path, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP) != nullptr;
}

// The URI text of an HTTP path as a terminated copy (the node's text has no terminator).
// Null for an empty text or when memory runs out.
CHAR8* UriTextCopy(const NetworkPathNodes& Nodes) {
  if (Nodes.UriText == nullptr || Nodes.UriTextBytes == 0 || Nodes.UriText[0] == 0) return nullptr;
  auto* text = static_cast<CHAR8*>(PoolAllocZeroed(Nodes.UriTextBytes + 1));
  if (text != nullptr) CopyBytes(text, Nodes.UriText, Nodes.UriTextBytes);
  return text;
}

void NameNetworkOption(const NetworkPathNodes& Nodes, UINTN AdapterIndex, UINT8 Version,
                       CHAR16 (&Name)[kNetworkNameCharacters]) {
  const UINT8* mac = Nodes.MacAddress;
  if (!Nodes.Uri) {
    FormatToWideBuffer(Name, sizeof(Name), u"EFI PXE %d for IPv%d (%02x-%02x-%02x-%02x-%02x-%02x) ", AdapterIndex,
                       Version, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  } else if (PoolPtr<CHAR8> uri{UriTextCopy(Nodes)}) {
    FormatToWideBuffer(Name, sizeof(Name), u"[IPv%d](%02x-%02x-%02x-%02x-%02x-%02x) %a", Version, mac[0], mac[1],
                       mac[2], mac[3], mac[4], mac[5], uri.Get());
  } else {
    FormatToWideBuffer(Name, sizeof(Name), u"EFI HTTP[IPv%d](%02x-%02x-%02x-%02x-%02x-%02x) ", Version, mac[0], mac[1],
                       mac[2], mac[3], mac[4], mac[5]);
  }
  if (Nodes.Vlan) {
    UINTN used = WideLengthBounded(Name, kNetworkNameCharacters);
    FormatToWideBuffer(Name + used, sizeof(Name) - used * sizeof(CHAR16), u"VLAN(%d)", Nodes.VlanId);
  }
  if (FeatureFlagSet(LocatePlatformFeatureData(), kFeatureVendorNaming))
    FormatToWideBuffer(Name, sizeof(Name), u"Network Adapter (IPv%d UEFI)", Version);
}

}  // namespace

EFI_STATUS BuildNetworkOptions() {
  UINT8 setupCopy[kSetupCopySize] = {};
  EFI_STATUS status = ReadSetupCopy(setupCopy);
  if (EFI_ERROR(status)) return status;
  SetupVariableView setup(std::span<const UINT8>(setupCopy, sizeof(setupCopy)));
  if (setup.Read(setup_field::NetworkBoot) == 0) return EFI_SUCCESS;
  bool usbRestricted = setup.Read(setup_field::UsbBootRestriction) == 1;
  UINT8 policy = static_cast<UINT8>(setup.Read(setup_field::NetworkBootPolicy));

  MacSlots slots = {};
  const HandleBuffer handles = HandleBuffer::Carrying<EFI_LOAD_FILE_PROTOCOL>(gSupportServices.BootServices);
  status = handles.Status();
  if (EFI_ERROR(status)) return status;

  for (EFI_HANDLE handle : handles) {
    EFI_DEVICE_PATH_PROTOCOL* path = DevicePathFromHandle(handle);
    if (path == nullptr) continue;
    if (usbRestricted && PathHasUsbNode(path)) continue;
    NetworkPathNodes nodes;
    ScanNetworkPath(path, &nodes);
    if (nodes.Malformed || nodes.MacAddress == nullptr || (nodes.Ipv4 && nodes.Ipv6)) continue;
    UINT8 version = nodes.Ipv6 ? 6 : 4;
    if (!NetworkProtocolAccepts(policy, nodes.Uri, version)) continue;

    CHAR16 name[kNetworkNameCharacters] = {};
    NameNetworkOption(nodes, slots.IndexOf(nodes.MacAddress), version, name);
    (void)RegisterHandleOption(handle, name);  // one left out of this pass does not stop the others
  }
  return status;
}
