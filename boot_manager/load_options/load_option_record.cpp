#include "boot_manager/load_options/load_option_record.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/core/driver_state.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/strings/strings.h"
#include "uefi/protocols/device_path_utilities.h"

namespace {

// FilePathListLength is 16 bits: a longer first device path cannot be recorded.
constexpr UINTN kMaxFilePathListLength = 0xFFFF;

}  // namespace

UINTN LoadOptionDescriptionBytes(const void* Option, UINTN Size) {
  if (Option == nullptr) return 0;
  const auto* bytes = static_cast<const UINT8*>(Option);
  for (UINTN offset = kLoadOptionDescriptionOffset; offset + sizeof(CHAR16) <= Size; offset += sizeof(CHAR16)) {
    // For "Hi" the terminator is at offset 10, giving 10 + 2 - 6 = 6 bytes. An empty description
    // gives 2, so a result of 0 can only mean failure.
    if (ReadLe16(bytes + offset) == 0) return offset + sizeof(CHAR16) - kLoadOptionDescriptionOffset;
  }
  return 0;
}

[[nodiscard]] EFI_STATUS BuildLoadOption(const EFI_DEVICE_PATH_PROTOCOL* DevicePath, const CHAR16* Description,
                                         const void* OptionalData, UINT32 OptionalDataSize, void** Option,
                                         UINTN* OptionSize) {
  if (DevicePath == nullptr || Description == nullptr || Option == nullptr || OptionSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL* utilities = gDriverCore.DevicePathUtilities;
  if (utilities == nullptr) return EFI_NOT_READY;
  if (OptionalData == nullptr) OptionalDataSize = 0;

  UINTN descriptionBytes = (WideLengthBounded(Description, kStringLimit) + 1) * sizeof(CHAR16);
  UINTN pathSize = utilities->GetDevicePathSize(DevicePath);
  if (pathSize == 0 || pathSize > kMaxFilePathListLength) return EFI_INVALID_PARAMETER;
  UINTN size = sizeof(UINT32) + sizeof(UINT16) + descriptionBytes + pathSize + OptionalDataSize;

  auto* record = static_cast<UINT8*>(PoolAllocZeroed(size));
  if (record == nullptr) return EFI_OUT_OF_RESOURCES;
  UINT32 attributes = LOAD_OPTION_ACTIVE;
  CopyBytes(record, &attributes, sizeof(attributes));
  WriteLe16(record + sizeof(UINT32), static_cast<UINT16>(pathSize));
  UINT8* position = record + kLoadOptionDescriptionOffset;
  CopyBytes(position, Description, descriptionBytes);
  position += descriptionBytes;
  CopyBytes(position, DevicePath, pathSize);
  position += pathSize;
  if (OptionalDataSize != 0) CopyBytes(position, OptionalData, OptionalDataSize);

  *Option = record;
  *OptionSize = size;
  return EFI_SUCCESS;
}

bool IsValidLoadOption(const void* Option, UINTN Size) {
  if (Option == nullptr || Size == 0) return false;
  UINTN descriptionBytes = LoadOptionDescriptionBytes(Option, Size);
  if (descriptionBytes == 0) return false;
  const auto* bytes = static_cast<const UINT8*>(Option);
  UINTN listLength = ReadLe16(bytes + sizeof(UINT32));
  UINTN listOffset = kLoadOptionDescriptionOffset + descriptionBytes;
  // The length comes from the record itself, so it is checked against Size before any path byte is
  // read.
  if (listLength == 0 || listOffset + listLength > Size) return false;

  // Each device path of the list ends exactly where the next begins, the last exactly
  // at the end of the list.
  UINTN remaining = listLength;
  const UINT8* path = bytes + listOffset;
  while (remaining != 0) {
    // The remaining length bounds each path. A 40-byte list with paths of 24 and 16 bytes goes
    // from 40 to 16 to 0; leftover bytes that form no valid path make the record invalid.
    UINTN pathSize = ValidDevicePathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path), remaining);
    if (pathSize == 0) return false;
    path += pathSize;
    remaining -= pathSize;
  }
  return true;
}

bool ReadLoadOption(const void* Option, UINTN Size, LoadOptionView* View) {
  if (View == nullptr || !IsValidLoadOption(Option, Size)) return false;
  const auto* bytes = static_cast<const UINT8*>(Option);
  UINTN descriptionBytes = LoadOptionDescriptionBytes(Option, Size);
  UINTN listOffset = kLoadOptionDescriptionOffset + descriptionBytes;
  // The numbers are assembled from bytes, so the record needs no particular alignment.
  View->Attributes = ReadLe32(bytes);
  View->FilePathListLength = ReadLe16(bytes + sizeof(UINT32));
  View->Description = reinterpret_cast<const CHAR16*>(bytes + kLoadOptionDescriptionOffset);
  View->DescriptionBytes = descriptionBytes;
  View->FilePathList = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes + listOffset);
  View->OptionalData = bytes + listOffset + View->FilePathListLength;
  // Cannot wrap, since validation showed that the list ends within Size. For a record of 50 bytes
  // with the list at 12 and 30 bytes long, 8 bytes of optional data remain.
  View->OptionalDataSize = Size - listOffset - View->FilePathListLength;
  return true;
}
