// USB WWID short forms: a device path that starts with a USB WWID node (vendor,
// product, interface and serial number) instead of the full path of a USB device, and
// the cache of full paths behind USB devices that converts between the two. The cache
// list lives in BootManagerSharedState, so every driver sharing the record shares it.
#pragma once

#include "uefi/device_path.h"
#include "uefi/list_entry.h"
#include "uefi/status.h"

// One cached file system behind a USB device (40 bytes of pool, read by other drivers).
struct UsbWwidCacheEntry {
  ListEntry Link;
  EFI_DEVICE_PATH_PROTOCOL* FullPath;  // pool copy of the file system's device path
  UINT64 PrefixLength;                 // bytes of FullPath up to and including the USB device's node
  EFI_DEVICE_PATH_PROTOCOL* WwidNode;  // pool USB WWID node of that USB device
};
static_assert(sizeof(UsbWwidCacheEntry) == 40);
static_assert(offsetof(UsbWwidCacheEntry, FullPath) == 16);
static_assert(offsetof(UsbWwidCacheEntry, PrefixLength) == 24);
static_assert(offsetof(UsbWwidCacheEntry, WwidNode) == 32);

// The USB WWID node of the USB device on UsbIoHandle: EFI_NOT_FOUND when the device has
// no serial number or a descriptor cannot be read, EFI_OUT_OF_RESOURCES when pool ran
// short (which tells nothing about the device).
[[nodiscard]] EFI_STATUS BuildUsbWwidNode(EFI_HANDLE UsbIoHandle, EFI_DEVICE_PATH_PROTOCOL** Node);

// Drops entries whose file system is gone and adds the file systems behind USB devices
// that are not cached yet. EFI_OUT_OF_RESOURCES when pool ran short on the way: the
// cache may then lack a device.
EFI_STATUS RefreshUsbWwidCache();

// The short form of a full path behind a cached USB device: EFI_NOT_FOUND when no USB
// device with a serial number holds the path, EFI_OUT_OF_RESOURCES when pool ran short
// (the path may well have a short form).
[[nodiscard]] EFI_STATUS ToUsbWwidShortForm(const EFI_DEVICE_PATH_PROTOCOL* FullPath,
                                            EFI_DEVICE_PATH_PROTOCOL** ShortForm);

// The full path for a short form that begins with a USB WWID node, or null.
EFI_DEVICE_PATH_PROTOCOL* FromUsbWwidShortForm(const EFI_DEVICE_PATH_PROTOCOL* ShortPath);
