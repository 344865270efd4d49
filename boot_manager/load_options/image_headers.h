// Reading the DOS and PE headers of an image file on a simple file system.
#pragma once

#include "uefi/pe.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/scoped_file.h"
#include "uefi/status.h"

// Data directory Index of headers read by ReadImageHeaders, for either optional header
// form (PE32 magic 0x10B or PE32+); zero beyond the directories the headers hold.
IMAGE_DATA_DIRECTORY ImageDataDirectory(const IMAGE_NT_HEADERS64& Headers, UINTN Index);
inline constexpr UINTN kImageDirectoryResource = 2;
inline constexpr UINTN kImageDirectorySecurity = 4;

// Opens FileName read-only on the simple file system of DeviceHandle and tells its size.
[[nodiscard]] EFI_STATUS OpenVolumeFile(EFI_HANDLE DeviceHandle, const CHAR16* FileName, ScopedFile* File,
                                        UINT64* FileSize);
// Reads exactly Size bytes at Offset; false for a short read or an error.
bool ReadFileAt(EFI_FILE_PROTOCOL* File, UINT64 Offset, void* Buffer, UINTN Size);

// Reads the 64-byte DOS header and the first 264 bytes of the PE headers of FileName on
// the simple file system of DeviceHandle. EFI_LOAD_ERROR when the file is not an image
// with a PE32 or PE32+ optional header.
[[nodiscard]] EFI_STATUS ReadImageHeaders(EFI_HANDLE DeviceHandle, const CHAR16* FileName, IMAGE_DOS_HEADER* DosHeader,
                                          IMAGE_NT_HEADERS64* PeHeaders);
