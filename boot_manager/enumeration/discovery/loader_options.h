// Options for the operating-system loaders the platform's loader list names on a volume:
// one option per listed loader found, pointing at the loader file in short form
// (partition node, file path).
#pragma once

#include "uefi/status.h"

// Whether a listed loader can be opened on Handle, an internal or USB disk. Token 1 is
// offered to a USB disk only when UsbClassSeen.
bool LoaderExistsOnHandle(EFI_HANDLE Handle, bool UsbClassSeen);

// Registers the options of the listed loaders on Handle: first-pass entries, then
// second-pass entries whose description no first-pass option of this volume took.
// EFI_SUCCESS or the last registration error.
EFI_STATUS CreateLoaderOptions(EFI_HANDLE Handle);
