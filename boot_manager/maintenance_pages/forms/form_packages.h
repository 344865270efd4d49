// The packages the boot maintenance pages carry, compiled at build time from the form
// sources, string files and picture generator of this folder; each blob starts with its
// own 32-bit length. And the two package lists made of them.
#pragma once

#include "support/memory/pool.h"
#include "uefi/hii/packages.h"

extern const UINT8 kMaintFormsPackage[];     // forms package of MaintForms
extern const UINT8 kExplorerFormsPackage[];  // forms package of ExplorerForms
extern const UINT8 kSelvaneStrings[];        // one string package per language, en-US first
extern const UINT8 kSelvanePicture[];        // the explorer's picture, packed

// The "SelvaneImages" image package (image 1 = the explorer's picture), behind its own
// 32-bit length like the other blobs, built in one pool buffer with the picture expanded
// into it; null when pool is short or the packed picture does not expand.
PoolPtr<UINT8> ExpandSelvaneImages();

// Registers the MaintForms package list (forms, strings, Images) for DriverHandle; null on
// failure.
EFI_HII_HANDLE AddMaintFormsPackageList(EFI_HANDLE DriverHandle, const UINT8* Images);
// Registers the ExplorerForms package list (forms, strings, Images) for DriverHandle.
EFI_HII_HANDLE AddExplorerFormsPackageList(EFI_HANDLE DriverHandle, const UINT8* Images);
