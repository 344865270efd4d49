#include "boot_manager/enumeration/network/network_policy.h"

#include <span>

#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/network/network_path.h"
#include "boot_manager/enumeration/platform_setup.h"
#include "support/services.h"
#include "uefi/protocols/load_file.h"
#include "uefi/tables.h"

bool NetworkProtocolAccepts(UINT8 Policy, bool Http, UINT8 Version) {
  bool v4 = Version == 4;
  switch (Policy) {
    case 0: return !Http && v4;
    case 1: return !Http && !v4;
    case 2: return !Http;
    case 5: return Http && v4;
    case 6: return Http && !v4;
    case 7: return Http;
    case 8: return v4;
    case 9: return !v4;
    case 10: return true;
    default: return false;
  }
}

BOOLEAN NetworkOptionAllowed(const UINT8* SetupCopy, const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  if (SetupCopy == nullptr || DevicePath == nullptr) return FALSE;
  auto* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(DevicePath);
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(gSupportServices.BootServices->LocateDevicePath(&EFI_LOAD_FILE_PROTOCOL::kGuid, &remaining, &handle)))
    return FALSE;
  if (remaining == nullptr || !IsDevicePathEndEntire(remaining)) return FALSE;

  // The path is a load-file handle's own path, so its nodes are the platform's.
  NetworkPathNodes nodes;
  ScanNetworkPath(DevicePath, &nodes);
  if (!nodes.Ipv4 && !nodes.Ipv6) return TRUE;
  SetupVariableView setup(std::span<const UINT8>(SetupCopy, kSetupCopySize));
  UINT8 policy = static_cast<UINT8>(setup.Read(setup_field::NetworkBootPolicy));
  // A path with both versions is judged by each: either admitted version admits it.
  if (nodes.Ipv4 && NetworkProtocolAccepts(policy, nodes.Uri, 4)) return TRUE;
  if (nodes.Ipv6 && NetworkProtocolAccepts(policy, nodes.Uri, 6)) return TRUE;
  return FALSE;
}
