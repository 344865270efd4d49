#include "boot_manager/load_options/image_headers.h"

#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

constexpr UINTN kInitialFileInfoSize = 280;

[[nodiscard]] EFI_STATUS ReadFileSize(EFI_FILE_PROTOCOL* File, UINT64* FileSize) {
  UINTN size = kInitialFileInfoSize;
  PoolPtr<EFI_FILE_INFO> info(static_cast<EFI_FILE_INFO*>(PoolAlloc(size)));
  if (!info) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = File->GetInfo(File, &EFI_FILE_INFO_ID, &size, info.Get());
  if (status == EFI_BUFFER_TOO_SMALL) {
    info.Reset(static_cast<EFI_FILE_INFO*>(PoolAlloc(size)));
    if (!info) return EFI_OUT_OF_RESOURCES;
    status = File->GetInfo(File, &EFI_FILE_INFO_ID, &size, info.Get());
  }
  if (EFI_ERROR(status)) return status;
  *FileSize = info->FileSize;
  return EFI_SUCCESS;
}

}  // namespace

IMAGE_DATA_DIRECTORY ImageDataDirectory(const IMAGE_NT_HEADERS64& Headers, UINTN Index) {
  // Data directories of a 32-bit optional header start at its byte 96.
  constexpr UINTN kPe32DataDirectoryOffset = 96;
  UINTN offset = (Headers.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC
                      ? kPe32DataDirectoryOffset
                      : offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)) +
                 Index * sizeof(IMAGE_DATA_DIRECTORY);
  IMAGE_DATA_DIRECTORY directory = {};
  if (offset + sizeof(directory) > sizeof(Headers.OptionalHeader)) return directory;
  CopyBytes(&directory, reinterpret_cast<const UINT8*>(&Headers.OptionalHeader) + offset, sizeof(directory));
  return directory;
}

[[nodiscard]] EFI_STATUS OpenVolumeFile(EFI_HANDLE DeviceHandle, const CHAR16* FileName, ScopedFile* File,
                                        UINT64* FileSize) {
  const auto found = HandleProtocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(gSupportServices.BootServices, DeviceHandle);
  if (!found.Succeeded()) return found.Status;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fileSystem = found.Interface;
  EFI_FILE_PROTOCOL* rootFile = nullptr;
  EFI_STATUS status = fileSystem->OpenVolume(fileSystem, &rootFile);
  if (EFI_ERROR(status)) return status;
  const ScopedFile root(rootFile);
  EFI_FILE_PROTOCOL* file = nullptr;
  status = rootFile->Open(rootFile, &file, FileName, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(status)) return status;
  File->Reset(file);
  return ReadFileSize(file, FileSize);
}

bool ReadFileAt(EFI_FILE_PROTOCOL* File, UINT64 Offset, void* Buffer, UINTN Size) {
  if (EFI_ERROR(File->SetPosition(File, Offset))) return false;
  UINTN read = Size;
  return !EFI_ERROR(File->Read(File, &read, Buffer)) && read == Size;
}

[[nodiscard]] EFI_STATUS ReadImageHeaders(EFI_HANDLE DeviceHandle, const CHAR16* FileName, IMAGE_DOS_HEADER* DosHeader,
                                          IMAGE_NT_HEADERS64* PeHeaders) {
  ScopedFile file;
  UINT64 fileSize = 0;
  EFI_STATUS status = OpenVolumeFile(DeviceHandle, FileName, &file, &fileSize);
  if (EFI_ERROR(status)) return status;

  if (!ReadFileAt(file.Get(), 0, DosHeader, sizeof(*DosHeader))) return EFI_LOAD_ERROR;
  UINT32 peOffset = DosHeader->e_lfanew;
  if (fileSize <= peOffset || DosHeader->e_magic != IMAGE_DOS_SIGNATURE) return EFI_LOAD_ERROR;

  if (!ReadFileAt(file.Get(), peOffset, PeHeaders, sizeof(*PeHeaders))) return EFI_LOAD_ERROR;
  UINT16 magic = PeHeaders->OptionalHeader.Magic;
  if (PeHeaders->Signature != IMAGE_NT_SIGNATURE ||
      (magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC && magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)) {
    return EFI_LOAD_ERROR;
  }
  return EFI_SUCCESS;
}
