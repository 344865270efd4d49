// OptionRomStorageList: the PCI mass-storage controllers that carry an option ROM, kept
// while the platform variable DisableOpromStorageDevBoot exists (its presence is the
// setting; its content is never read). Options and volumes behind such a controller
// are not booted.
#pragma once

#include "uefi/device_path.h"

inline constexpr UINTN kOptionRomStorageMaxControllers = 16;
inline constexpr CHAR16 kDisableOpromStorageDevBootName[] = u"DisableOpromStorageDevBoot";

struct PciLocation {
  UINT64 Segment;
  UINT64 Bus;
  UINT64 Device;
  UINT64 Function;
};

struct OptionRomStorageList {
  bool Exists;  // DisableOpromStorageDevBoot exists
  UINTN Count;  // the 17th and later controllers are ignored
  PciLocation Controllers[kOptionRomStorageMaxControllers];
};

// Fills List (Exists false and Count 0 without the variable).
void BuildOptionRomStorageList(OptionRomStorageList* List);

// Whether DevicePath passes through a listed controller (false for an empty list).
bool PassesThroughListedController(const OptionRomStorageList& List, const EFI_DEVICE_PATH_PROTOCOL* DevicePath);
