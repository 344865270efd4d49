// The operating system's boot manager as the first boot option: its recognition by path
// and version, and the target partition it leaves in TargetHddDevPath.
#pragma once

#include "uefi/device_path.h"
#include "uefi/status.h"

// The boot manager paths, separated by blanks.
inline constexpr CHAR16 kWindowsBootManagerPathList[] = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
inline constexpr CHAR16 kWindowsBootManagerPath[] = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";

// Whether the text of DevicePath's first file path node occurs (case-sensitive) in a
// path of the list; the boot manager itself must also pass BootManagerVersionAbove61.
BOOLEAN IsWindowsBootManagerPath(const EFI_DEVICE_PATH_PROTOCOL* DevicePath);

// When the first option of BootOrder is a hard-drive short form of the boot manager,
// writes TargetHddDevPath with the full device path of the block device holding that
// partition. EFI_NOT_FOUND without BootOrder or without its first option's record.
EFI_STATUS StoreTargetPartition();
