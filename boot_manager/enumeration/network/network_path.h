// What a network boot path says: the adapter's MAC address node, the IP version, an
// HTTP boot URI and a VLAN, read from the messaging nodes of a load-file device path.
#pragma once

#include "uefi/device_path.h"

struct NetworkPathNodes {
  const UINT8* MacAddress;  // the 32-byte address field of the last MAC node, or null
  bool Ipv4;
  bool Ipv6;
  bool Uri;              // an HTTP boot path
  const UINT8* UriText;  // ASCII, not terminated; null when the node holds no text
  UINTN UriTextBytes;
  bool Vlan;
  UINT16 VlanId;
  bool Malformed;  // a MAC or VLAN node too short for the field read from it
};

inline constexpr UINTN kMacAddressFieldBytes = 32;

// Scans the nodes of DevicePath; a later node of a kind overrides an earlier one. A MAC
// or VLAN node too short for its field is not read and marks the path malformed. The
// walk stops at the end node or at a node shorter than its header.
void ScanNetworkPath(const EFI_DEVICE_PATH_PROTOCOL* DevicePath, NetworkPathNodes* Nodes);
