// Device classification for discovery, naming and the grouped order: the 16-bit
// BootDeviceType of a device path, the disk kind of a handle and the path tests.
#pragma once

#include "uefi/device_path.h"

using BootDeviceType = UINT16;

namespace boot_device_type {
inline constexpr BootDeviceType Controller = 0x105;  // controller-attached, SD or eMMC
inline constexpr BootDeviceType Floppy = 0x201;
inline constexpr BootDeviceType Atapi = 0x301;
inline constexpr BootDeviceType Scsi = 0x302;
inline constexpr BootDeviceType UsbStorage = 0x305;
inline constexpr BootDeviceType Network = 0x30B;
inline constexpr BootDeviceType Sata = 0x312;
inline constexpr BootDeviceType Iscsi = 0x313;
inline constexpr BootDeviceType OtherMessaging = 0x3FF;
inline constexpr BootDeviceType HardDisk = 0x401;
inline constexpr BootDeviceType CdRom = 0x402;
inline constexpr BootDeviceType FirmwareFile = 0x406;
inline constexpr BootDeviceType LegacyBbs = 0x501;
inline constexpr BootDeviceType Unknown = 0xFFFF;
}  // namespace boot_device_type

enum class DiskKind : UINT8 { Internal = 0, Usb = 1, Other = 2 };

// The class of the first node of DevicePath that decides one; Unknown at the end of the
// path, for a null path and at a node too short to step over.
BootDeviceType GetBootDeviceType(const EFI_DEVICE_PATH_PROTOCOL* DevicePath);

// Internal: fixed media, not USB, a hard-drive node in the path. Usb: USB storage with
// a hard-drive node. Other: everything else, also without block I/O or a device path.
DiskKind GetDiskKind(EFI_HANDLE Handle);

// After expanding a hard-drive short form: the path holds a USB or USB WWID node, a
// CD-ROM media node, a hard-drive node.
bool PathHasUsb(const EFI_DEVICE_PATH_PROTOCOL* DevicePath);
bool PathHasCdRom(const EFI_DEVICE_PATH_PROTOCOL* DevicePath);
bool PathHasHardDrive(const EFI_DEVICE_PATH_PROTOCOL* DevicePath);
