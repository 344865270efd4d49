// BootManagerVersionAbove61: the file a device path names is found on its volume, its
// headers and section table read, and its resource section handed to the bounded walk
// of the version resource.
#include "boot_manager/enumeration/hand_over/boot_manager_version.h"

#include <span>

#include "boot_manager/core/device_path.h"
#include "boot_manager/enumeration/hand_over/version_resource.h"
#include "boot_manager/load_options/image_headers.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/pe.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

constexpr UINTN kPe32HeadersSize = 248;
constexpr UINTN kPe32PlusHeadersSize = 264;
constexpr UINT8 kResourceSectionName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};

// The volume handle and file name DevicePath names; false when either is missing.
bool LocateFile(const EFI_DEVICE_PATH_PROTOCOL* DevicePath, EFI_HANDLE* Volume, PoolPtr<CHAR16>* FileName) {
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> expanded;
  const EFI_DEVICE_PATH_PROTOCOL* full = DevicePath;
  if (IsHardDriveNode(DevicePath)) {
    expanded.Reset(ExpandHardDriveShortForm(DevicePath));
    if (!expanded) return false;
    full = expanded.Get();
  }
  auto* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(full);
  if (EFI_ERROR(gSupportServices.BootServices->LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid, &remaining,
                                                                Volume))) {
    return false;
  }
  const EFI_DEVICE_PATH_PROTOCOL* fileNode = FindDevicePathNode(DevicePath, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP);
  if (fileNode == nullptr) return false;
  FileName->Reset(DuplicateFilePathName(fileNode));
  return static_cast<bool>(*FileName);
}

// The raw data of the first ".rsrc" section; false when the table or the data does not
// lie in the file, or for want of pool.
bool ReadResourceSection(EFI_FILE_PROTOCOL* File, UINT64 FileSize, UINT64 TableOffset, UINTN SectionCount,
                         PoolPtr<UINT8>* Data, UINTN* Size) {
  UINT64 tableSize = static_cast<UINT64>(SectionCount) * sizeof(IMAGE_SECTION_HEADER);
  if (TableOffset > FileSize || tableSize > FileSize - TableOffset) return false;
  PoolPtr<IMAGE_SECTION_HEADER> table{static_cast<IMAGE_SECTION_HEADER*>(PoolAlloc(tableSize))};
  if (!table || !ReadFileAt(File, TableOffset, table.Get(), tableSize)) return false;
  for (UINTN index = 0; index < SectionCount; ++index) {
    const IMAGE_SECTION_HEADER& section = table.Get()[index];
    if (CompareBytes(section.Name, kResourceSectionName, sizeof(kResourceSectionName)) != 0) continue;
    UINT64 start = section.PointerToRawData;
    UINT64 size = section.SizeOfRawData;
    if (size == 0 || start > FileSize || size > FileSize - start) return false;
    Data->Reset(static_cast<UINT8*>(PoolAlloc(size)));
    *Size = size;
    return *Data && ReadFileAt(File, start, Data->Get(), size);
  }
  return false;
}

}  // namespace

BOOLEAN BootManagerVersionAbove61(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  if (DevicePath == nullptr) return FALSE;
  EFI_HANDLE volume = nullptr;
  PoolPtr<CHAR16> fileName;
  if (!LocateFile(DevicePath, &volume, &fileName)) return FALSE;

  IMAGE_DOS_HEADER dos = {};
  IMAGE_NT_HEADERS64 headers = {};
  if (EFI_ERROR(ReadImageHeaders(volume, fileName.Get(), &dos, &headers))) return FALSE;
  IMAGE_DATA_DIRECTORY resources = ImageDataDirectory(headers, kImageDirectoryResource);
  if (headers.FileHeader.Machine != IMAGE_FILE_MACHINE_X64 || resources.Size == 0) return FALSE;
  UINTN headersSize =
      headers.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC ? kPe32HeadersSize : kPe32PlusHeadersSize;

  ScopedFile file;
  UINT64 fileSize = 0;
  if (EFI_ERROR(OpenVolumeFile(volume, fileName.Get(), &file, &fileSize))) return FALSE;
  PoolPtr<UINT8> section;
  UINTN sectionSize = 0;
  if (!ReadResourceSection(file.Get(), fileSize, static_cast<UINT64>(dos.e_lfanew) + headersSize,
                           headers.FileHeader.NumberOfSections, &section, &sectionSize)) {
    return FALSE;
  }
  return VersionResourceAbove61(std::span<const UINT8>(section.Get(), sectionSize), resources.VirtualAddress);
}
