// The file-system pass of a full enumeration: every volume gets options for the
// operating-system loaders the platform lists, or a whole-volume option for booting its
// default loader, or nothing, in which case its stale whole-volume option goes.
#pragma once

#include "uefi/status.h"

// UsbClassSeen: BootOrder keeps a USB class option. IncludeUsb FALSE leaves USB volumes
// (and their options) alone. Returns the status of the volume search, else EFI_SUCCESS.
EFI_STATUS EnumerateFileSystemOptions(bool UsbClassSeen, bool IncludeUsb);

// The volume label prefix of the platform's tools volume.
inline constexpr CHAR16 kToolsVolumeLabelPrefix[] = u"QV_TOOLS";
