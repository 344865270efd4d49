// The platform's network boot protocol policy (the Setup network-protocol byte): which
// network boot paths get options and which existing network options are kept.
#pragma once

#include "uefi/device_path.h"

// Whether policy byte Policy admits a boot path of IP version Version (4 or 6) booted
// over HTTP (Http) or PXE. 0: PXE IPv4, 1: PXE IPv6, 2: any PXE, 5: HTTP IPv4, 6: HTTP
// IPv6, 7: any HTTP, 8: any IPv4, 9: any IPv6, 10: everything; 3, 4 and above 10: none.
bool NetworkProtocolAccepts(UINT8 Policy, bool Http, UINT8 Version);

// The policy as the validation applies it to an existing option: the path must lead
// completely to a load-file handle; a path without an IP node is always allowed.
// SetupCopy is the 230-byte copy of the "Setup" variable.
BOOLEAN NetworkOptionAllowed(const UINT8* SetupCopy, const EFI_DEVICE_PATH_PROTOCOL* DevicePath);
