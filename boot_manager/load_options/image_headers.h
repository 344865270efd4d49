// Reading the DOS and PE headers of an image file on a simple file system.
#pragma once

#include "uefi/pe.h"
#include "uefi/status.h"

// Reads the 64-byte DOS header and the first 264 bytes of the PE headers of FileName on
// the simple file system of DeviceHandle. EFI_LOAD_ERROR when the file is not an image
// with a PE32 or PE32+ optional header.
EFI_STATUS ReadImageHeaders(EFI_HANDLE DeviceHandle, const CHAR16* FileName, IMAGE_DOS_HEADER* DosHeader,
                            IMAGE_NT_HEADERS64* PeHeaders);
