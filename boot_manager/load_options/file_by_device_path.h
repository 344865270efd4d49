// Opening a file or directory that a device path names on a simple file system.
#pragma once

#include "uefi/device_path.h"
#include "uefi/protocols/simple_file_system.h"

// Opens for reading what DevicePath names: the file system that holds the path's
// leading part, then each file path node of the rest in turn. The caller closes
// *FileHandle (the volume root when the rest is only the end node).
[[nodiscard]] EFI_STATUS OpenFileByDevicePath(const EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                                              EFI_FILE_PROTOCOL** FileHandle);
