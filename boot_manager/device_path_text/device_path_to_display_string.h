// Device paths as text for people: through the platform's device path to text protocol
// when it is installed, else through the built-in converter.
#pragma once

#include "uefi/device_path.h"

// A new pool text for DevicePath (the caller frees it), or null when memory runs out.
// A null path gives an allocated empty text and never consults the protocol.
CHAR16* DevicePathToDisplayString(const EFI_DEVICE_PATH_PROTOCOL* DevicePath);

// The built-in converter alone. It walks at most MaxSize bytes: a node that is shorter
// than its header, or that would run past MaxSize, ends the walk unprinted.
CHAR16* BuiltInDevicePathText(const EFI_DEVICE_PATH_PROTOCOL* DevicePath, UINTN MaxSize);
