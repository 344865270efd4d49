// The network pass of the enumeration: one option per network boot path of the
// platform's load-file handles, named after the adapter's MAC address and IP version.
#pragma once

#include "uefi/status.h"

// Name buffers of network options, in characters, terminator included.
inline constexpr UINTN kNetworkNameCharacters = 100;
// Adapters told apart by MAC address; later ones share index 16.
inline constexpr UINTN kMacSlotCount = 16;

// Returns the status of the Setup read or of the load-file handle search.
EFI_STATUS BuildNetworkOptions();
