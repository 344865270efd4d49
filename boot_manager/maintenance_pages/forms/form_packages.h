// The packages the boot maintenance pages carry, compiled at build time from the form
// sources, string files and picture generator of this folder; each blob starts with its
// own 32-bit length. And the two package lists made of them.
#pragma once

#include "uefi/hii/packages.h"

extern const UINT8 kMaintFormsPackage[];     // forms package of MaintForms
extern const UINT8 kExplorerFormsPackage[];  // forms package of ExplorerForms
extern const UINT8 kSelvaneStrings[];        // one string package per language, en-US first
extern const UINT8 kSelvaneImages[];         // image package, image 1 = the explorer's picture

// Registers the MaintForms package list (forms, strings, image) for DriverHandle; null on
// failure.
EFI_HII_HANDLE AddMaintFormsPackageList(EFI_HANDLE DriverHandle);
// Registers the ExplorerForms package list (forms, strings, image) for DriverHandle.
EFI_HII_HANDLE AddExplorerFormsPackageList(EFI_HANDLE DriverHandle);
