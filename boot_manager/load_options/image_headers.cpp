/*
 * Loads an image's DOS header and PE headers from a volume into the caller's structures and checks
 * their signatures. The DOS header is read first because it holds the offset of the PE headers,
 * which is compared with the file size before seeking there. Scope guards close the file and the
 * volume root on each return path. After a failure the caller's structures may already be partly
 * filled.
 */
#include "boot_manager/load_options/image_headers.h"

#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

// A first guess: ReadFileSize allocates again when the file information, which includes the file
// name, needs more.
constexpr UINTN kInitialFileInfoSize = 280;
constexpr UINT16 kPe32Magic = 0x10B;

// Closes a file protocol instance when it goes out of scope.
class FileCloser {
 public:
  explicit FileCloser(EFI_FILE_PROTOCOL* file) : file_(file) {}
  // A copied guard would close the same handle twice.
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  ~FileCloser() {
    if (file_ != nullptr) file_->Close(file_);
  }

 private:
  EFI_FILE_PROTOCOL* file_;
};

EFI_STATUS ReadFileSize(EFI_FILE_PROTOCOL* File, UINT64* FileSize) {
  UINTN size = kInitialFileInfoSize;
  PoolPtr<EFI_FILE_INFO> info(static_cast<EFI_FILE_INFO*>(PoolAlloc(size)));
  if (!info) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = File->GetInfo(File, &EFI_FILE_INFO_ID, &size, info.Get());
  // GetInfo has stored the required size in size, so one retry with a buffer of that length
  // follows.
  if (status == EFI_BUFFER_TOO_SMALL) {
    info.Reset(static_cast<EFI_FILE_INFO*>(PoolAlloc(size)));
    if (!info) return EFI_OUT_OF_RESOURCES;
    status = File->GetInfo(File, &EFI_FILE_INFO_ID, &size, info.Get());
  }
  if (EFI_ERROR(status)) return status;
  *FileSize = info->FileSize;
  return EFI_SUCCESS;
}

// Reads exactly Size bytes at the current position.
bool ReadExactly(EFI_FILE_PROTOCOL* File, void* Buffer, UINTN Size) {
  // Read reports success at the end of a file even when it delivered fewer bytes, so the count is
  // compared as well.
  UINTN read = Size;
  return !EFI_ERROR(File->Read(File, &read, Buffer)) && read == Size;
}

}  // namespace

EFI_STATUS ReadImageHeaders(EFI_HANDLE DeviceHandle, const CHAR16* FileName, IMAGE_DOS_HEADER* DosHeader,
                            IMAGE_NT_HEADERS64* PeHeaders) {
  void* interface = nullptr;
  EFI_STATUS status =
      gSupportServices.BootServices->HandleProtocol(DeviceHandle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &interface);
  if (EFI_ERROR(status)) return status;
  auto* fileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(interface);
  EFI_FILE_PROTOCOL* root = nullptr;
  status = fileSystem->OpenVolume(fileSystem, &root);
  if (EFI_ERROR(status)) return status;
  FileCloser rootCloser(root);
  EFI_FILE_PROTOCOL* file = nullptr;
  status = root->Open(root, &file, FileName, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(status)) return status;
  // Guards are destroyed in reverse order, so the file closes before the root.
  FileCloser fileCloser(file);

  UINT64 fileSize = 0;
  status = ReadFileSize(file, &fileSize);
  if (EFI_ERROR(status)) return status;

  if (!ReadExactly(file, DosHeader, sizeof(*DosHeader))) return EFI_LOAD_ERROR;
  UINT32 peOffset = DosHeader->e_lfanew;
  // The PE headers must start inside the file: an offset of 128 in a file of 128 bytes is refused.
  if (fileSize <= peOffset || DosHeader->e_magic != IMAGE_DOS_SIGNATURE) return EFI_LOAD_ERROR;

  // The whole 64-bit structure must be readable, also for a PE32 image.
  if (EFI_ERROR(file->SetPosition(file, peOffset)) || !ReadExactly(file, PeHeaders, sizeof(*PeHeaders))) {
    return EFI_LOAD_ERROR;
  }
  // Magic is at the same offset in PE32 and PE32+ headers, so it can be read through the 64-bit
  // structure for both. Later optional header fields differ in layout, so callers must look at
  // Magic before using them.
  UINT16 magic = PeHeaders->OptionalHeader.Magic;
  if (PeHeaders->Signature != IMAGE_NT_SIGNATURE || (magic != kPe32Magic && magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)) {
    return EFI_LOAD_ERROR;
  }
  return EFI_SUCCESS;
}
