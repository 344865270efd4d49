// The product version check of the operating system's boot manager file.
#pragma once

#include "uefi/device_path.h"

// Whether the image that DevicePath names (a hard-drive short form is expanded first)
// is an x64 image whose version resource gives a product version above 6.1. FALSE when
// the file cannot be found or read, and for any malformed header, section table or
// resource tree.
BOOLEAN BootManagerVersionAbove61(const EFI_DEVICE_PATH_PROTOCOL* DevicePath);
