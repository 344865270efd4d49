// The EFI_LOAD_OPTION record as this driver builds and checks it:
//   Attributes (32 bits) | FilePathListLength (16 bits) | Description (UTF-16, NUL) |
//   FilePathList (FilePathListLength bytes) | OptionalData (the rest)
// All fields little-endian and packed.
#pragma once

#include "uefi/device_path.h"
#include "uefi/status.h"

inline constexpr UINT32 LOAD_OPTION_ACTIVE = 0x00000001;
inline constexpr UINTN kLoadOptionDescriptionOffset = 6;

// The fields of a record that passed IsValidLoadOption. Pointers point into the record.
struct LoadOptionView {
  UINT32 Attributes;
  UINT16 FilePathListLength;
  const CHAR16* Description;  // NUL-terminated within the record (may be unaligned for 16-bit reads)
  UINTN DescriptionBytes;     // terminator included
  const EFI_DEVICE_PATH_PROTOCOL* FilePathList;
  const UINT8* OptionalData;
  UINTN OptionalDataSize;
};

// Builds an active record in new pool: Attributes 1, the first device path of
// DevicePath, then the optional data (a null OptionalData counts as size 0).
[[nodiscard]] EFI_STATUS BuildLoadOption(const EFI_DEVICE_PATH_PROTOCOL* DevicePath, const CHAR16* Description,
                                         const void* OptionalData, UINT32 OptionalDataSize, void** Option,
                                         UINTN* OptionSize);

// Whether Size bytes at Option form a well-formed record. Reads nothing past Size.
bool IsValidLoadOption(const void* Option, UINTN Size);

// Splits a record into its fields; false (View untouched) unless IsValidLoadOption holds.
bool ReadLoadOption(const void* Option, UINTN Size, LoadOptionView* View);

// Bytes of the description, terminator included, when a terminator lies within the
// Size bytes of the record; 0 otherwise.
UINTN LoadOptionDescriptionBytes(const void* Option, UINTN Size);
