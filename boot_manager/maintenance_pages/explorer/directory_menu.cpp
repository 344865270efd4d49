// BuildDirectoryMenu: the listing of one directory, its subdirectories first (with "."
// and ".."), then its files whose names contain ".EFI".
#include "boot_manager/core/device_path.h"
#include "boot_manager/maintenance_pages/explorer/append_file_name.h"
#include "boot_manager/maintenance_pages/explorer/display_text.h"
#include "boot_manager/maintenance_pages/explorer/explorer.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "support/memory/pool.h"
#include "support/print/format.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/scoped_file.h"

namespace {

constexpr UINTN kFirstInfoBufferBytes = 280;
constexpr UINTN kReadBufferBytes = 1112;

// The attribute of the opened file from its EFI_FILE_INFO; false when there is none.
bool ReadAttribute(EFI_FILE_PROTOCOL* File, UINT64* Attribute) {
  UINTN size = kFirstInfoBufferBytes;
  for (int attempt = 0; attempt < 2; ++attempt) {
    PoolPtr<EFI_FILE_INFO> info(static_cast<EFI_FILE_INFO*>(PoolAllocZeroed(size)));
    if (!info) return false;
    UINTN used = size;
    EFI_STATUS status = File->GetInfo(File, &EFI_FILE_INFO_ID, &used, info.Get());
    if (!EFI_ERROR(status) && used >= SIZE_OF_EFI_FILE_INFO) {
      *Attribute = info->Attribute;
      return true;
    }
    if (status != EFI_BUFFER_TOO_SMALL || used <= size) return false;
    size = used;
  }
  return false;
}

// '.' followed by E, F and I in any letter case, anywhere in the name.
bool NamesEfiFile(const CHAR16* Name) {
  for (const CHAR16* at = Name; at[0] != 0; ++at) {
    if (at[0] == u'.' && (at[1] | 0x20) == u'e' && (at[2] | 0x20) == u'f' && (at[3] | 0x20) == u'i') return true;
  }
  return false;
}

// The name of a directory entry when the record holds a whole one: at least the fixed
// part and a terminator inside the bytes the volume reported.
const CHAR16* EntryName(const EFI_FILE_INFO* Info, UINTN Size) {
  if (Size < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16) || Size > kReadBufferBytes) return nullptr;
  const UINTN characters = (Size - SIZE_OF_EFI_FILE_INFO) / sizeof(CHAR16);
  for (UINTN i = 0; i < characters; ++i)
    if (Info->FileName[i] == 0) return i != 0 ? Info->FileName : nullptr;
  return nullptr;
}

// A directory entry for Name; false only when memory runs out. A name whose path would
// not fit a file path node is left out.
bool AddEntry(const FileContext* Directory, EFI_FILE_PROTOCOL* Opened, const CHAR16* Name, bool IsDir, UINTN* Count) {
  PoolPtr<CHAR16> fileName(AppendFileName(Directory->FileName, Name));
  if (!fileName) return false;
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> path(BuildFileDevicePath(Directory->Handle, fileName.Get()));
  if (!path) return true;
  MenuEntry* entry = CreateMenuEntry(kFileContextKind);
  if (entry == nullptr) return false;
  auto* file = static_cast<FileContext*>(entry->Context);
  file->Handle = Directory->Handle;
  file->FileName = fileName.Release();
  file->FileHandle = Opened;
  file->DevicePath = path.Release();
  file->IsDir = IsDir ? 1 : 0;
  UINTN length = 0;
  while (Name[length] != 0) ++length;
  const UINTN bytes = (length + 3) * sizeof(CHAR16);
  entry->DisplayString = static_cast<CHAR16*>(PoolAllocZeroed(bytes));
  if (entry->DisplayString == nullptr) {
    FreeMenuEntry(entry);
    return false;
  }
  FormatToWideBuffer(entry->DisplayString, bytes, IsDir ? u"<%s>" : u"%s", Name);
  MakePrintable(entry->DisplayString);
  entry->OptionNumber = *Count;
  AppendMenuEntry(&gDirectoryMenu, entry);
  ++*Count;
  return true;
}

}  // namespace

[[nodiscard]] EFI_STATUS BuildDirectoryMenu(MaintenanceContext*, MenuEntry* Entry) {
  if (Entry == nullptr || Entry->Context == nullptr) return EFI_INVALID_PARAMETER;
  auto* chosen = static_cast<FileContext*>(Entry->Context);
  if (chosen->FileHandle == nullptr || chosen->FileName == nullptr) return EFI_INVALID_PARAMETER;

  EFI_FILE_PROTOCOL* opened = nullptr;
  EFI_STATUS status = chosen->FileHandle->Open(chosen->FileHandle, &opened, chosen->FileName, EFI_FILE_MODE_READ, 0);
  if (!chosen->IsRoot) {
    // The directory the entry was read from is left for good.
    chosen->FileHandle->Close(chosen->FileHandle);
    chosen->FileHandle = nullptr;
  }
  if (EFI_ERROR(status)) return status;
  if (opened == nullptr) return EFI_NOT_FOUND;
  ScopedFile directory(opened);

  UINT64 attribute = 0;
  if (!ReadAttribute(opened, &attribute)) return EFI_NOT_FOUND;
  if ((attribute & EFI_FILE_DIRECTORY) == 0) return EFI_INVALID_PARAMETER;

  if (!chosen->IsLoadFile) {
    EFI_DEVICE_PATH_PROTOCOL* path = BuildFileDevicePath(chosen->Handle, chosen->FileName);
    if (path == nullptr) return EFI_OUT_OF_RESOURCES;
    PoolFree(chosen->DevicePath);
    chosen->DevicePath = path;
  }

  PoolPtr<EFI_FILE_INFO> info(static_cast<EFI_FILE_INFO*>(PoolAllocZeroed(kReadBufferBytes)));
  if (!info) return EFI_OUT_OF_RESOURCES;
  ListInitialize(&gDirectoryMenu.Head);
  gDirectoryMenu.Count = 0;
  UINTN count = 0;
  // The entries keep the opened directory; it is closed when one of them is chosen.
  for (int pass = 0; pass < 2; ++pass) {
    const bool directories = pass == 0;
    opened->SetPosition(opened, 0);
    for (;;) {
      UINTN size = kReadBufferBytes;
      if (EFI_ERROR(opened->Read(opened, &size, info.Get())) || size == 0) break;
      const CHAR16* name = EntryName(info.Get(), size);
      if (name == nullptr) continue;
      const bool isDir = (info->Attribute & EFI_FILE_DIRECTORY) != 0;
      if (isDir != directories || (!isDir && !NamesEfiFile(name))) continue;
      if (!AddEntry(chosen, opened, name, isDir, &count)) {
        gDirectoryMenu.Count = count;
        if (count == 0) return EFI_OUT_OF_RESOURCES;
        directory.Release();
        return EFI_OUT_OF_RESOURCES;
      }
    }
  }
  gDirectoryMenu.Count = count;
  if (count != 0) directory.Release();
  return EFI_SUCCESS;
}
