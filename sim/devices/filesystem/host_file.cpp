// EFI_FILE_PROTOCOL of the host folder volume.
#include <algorithm>
#include <cstring>
#include <fstream>

#include "sim/devices/filesystem/host_folder_volume.h"
#include "sim/platform/platform.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// Every file of the volume carries this time: host times would make runs differ.
constexpr EFI_TIME kFileTime = {2024, 1, 1, 0, 0, 0, 0, 0, 0x7FF, 0, 0};
// SetPosition takes this all-ones value as a request for the end of the file, not as a byte
// offset.
constexpr UINT64 kEndOfFilePosition = ~UINT64{0};
// Open compares the whole mode with these values, so write without read, or create without write,
// is rejected.
constexpr UINT64 kValidModes[] = {EFI_FILE_MODE_READ, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE,
                                  EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE};

// The call is counted before the handle is looked up, so calls on closed or unknown handles count
// too. Null means the caller must answer EFI_INVALID_PARAMETER.
HostFile* Live(EFI_FILE_PROTOCOL* This, const char* member) {
  if (Platform* platform = Platform::Active()) platform->Stats().Count(std::string("File.") + member);
  return LiveHostFile(This);
}

// A host name that cannot be converted to UTF-16 becomes "?", so one odd name does not stop a
// listing.
std::u16string NameOf(const fs::path& path) {
  std::optional<std::u16string> name = Utf8ToUtf16(path.filename().string());
  return name.value_or(u"?");
}

// Compares path components, not characters: with root /srv/esp, /srv/esp2/a stops at esp against
// esp2 and is outside, though the text has the same prefix. The root itself counts as inside.
// Links and ".." are not resolved here, so callers pass canonical paths.
bool Inside(const fs::path& root, const fs::path& path) {
  auto mismatch = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return mismatch.first == root.end();
}

// The host folder's entries of `directory`, then those placed files add.
std::vector<fs::path> EntriesOf(const HostFolderVolume& volume, const fs::path& directory) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) entries.push_back(entry.path());
  for (fs::path& placed : volume.PlacedEntries(directory))
    if (std::find(entries.begin(), entries.end(), placed) == entries.end()) entries.push_back(std::move(placed));
  return entries;
}

// The host folder's entry named exactly `name`, looked up without listing the folder (a
// folder of thousands of entries is listed once per name otherwise); none when the name
// is not one host entry name or the folder has no such entry.
std::optional<fs::path> ExactHostEntry(const fs::path& directory, const std::u16string& name) {
  if (name.find_first_of(std::u16string_view(u"/\0", 2)) != std::u16string::npos) return std::nullopt;
  const std::string host_name = Utf16ToUtf8(name);
  if (Utf8ToUtf16(host_name) != name) return std::nullopt;
  fs::path entry = directory / host_name;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(entry, error))) return std::nullopt;
  return entry;
}

// The entry of `directory` named `name` without regard to case (an exact match first).
std::optional<fs::path> FindEntry(const HostFolderVolume& volume, const fs::path& directory,
                                  const std::u16string& name) {
  if (std::optional<fs::path> exact = ExactHostEntry(directory, name)) return exact;
  std::optional<fs::path> folded;
  for (const fs::path& entry : EntriesOf(volume, directory)) {
    std::u16string entry_name = NameOf(entry);
    if (entry_name == name) return entry;
    if (!folded && SameFileName(entry_name, name)) folded = entry;
  }
  return folded;
}

// An entry that only placed files make: it is where it is named, with no link to follow.
bool OnlyPlaced(const HostFolderVolume& volume, const fs::path& entry) {
  std::error_code error;
  return volume.PlacedFile(entry) != nullptr ||
         (!fs::exists(fs::symlink_status(entry, error)) && volume.IsDirectory(entry));
}

// Empty parts are kept: "\EFI\BOOT" gives "", "EFI" and "BOOT", and an empty text gives one empty
// part. Resolve skips them, so doubled or trailing backslashes do no harm.
std::vector<std::u16string> SplitPath(const std::u16string& text) {
  std::vector<std::u16string> parts;
  std::u16string part;
  for (char16_t c : text) {
    if (c == u'\\') {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(part);
  return parts;
}

// Resolves FileName from `start`. EFI_NOT_FOUND for a missing name or a name that leads
// above the root; EFI_ACCESS_DENIED for a link that leads outside the folder.
EFI_STATUS Resolve(HostFile* start, const std::u16string& name, fs::path* result) {
  const fs::path& root = start->volume->Root();
  fs::path current = !name.empty() && name[0] == u'\\' ? root : start->host_path;
  if (!start->directory && current == start->host_path) current = current.parent_path();
  for (const std::u16string& part : SplitPath(name)) {
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      if (current == root) {
        start->volume->RecordRefusal(name);
        return EFI_NOT_FOUND;
      }
      current = current.parent_path();
      continue;
    }
    HostFolderVolume& volume = *start->volume;
    if (!volume.IsDirectory(current)) return EFI_NOT_FOUND;
    std::optional<fs::path> entry = FindEntry(volume, current, part);
    if (!entry) return EFI_NOT_FOUND;
    if (OnlyPlaced(volume, *entry)) {
      current = *entry;
      continue;
    }
    std::error_code error;
    fs::path canonical = fs::canonical(*entry, error);
    if (error) return EFI_NOT_FOUND;
    if (!Inside(root, canonical)) {
      start->volume->RecordRefusal(name);
      return EFI_ACCESS_DENIED;
    }
    current = canonical;
  }
  *result = current;
  return EFI_SUCCESS;
}

std::u16string ToU16(const CHAR16* text) {
  std::u16string out;
  while (text != nullptr && *text != 0) out.push_back(*text++);
  return out;
}

UINT64 FileSize(const HostFolderVolume& volume, const fs::path& path) {
  if (const std::vector<std::uint8_t>* placed = volume.PlacedFile(path)) return placed->size();
  std::error_code error;
  UINT64 size = fs::file_size(path, error);
  return error ? 0 : size;
}

// An EFI_FILE_INFO record for `path` named `name`; *BufferSize gets the size needed.
EFI_STATUS WriteFileInfo(const HostFolderVolume& volume, const fs::path& path, const std::u16string& name,
                         bool directory, UINTN* BufferSize, void* Buffer) {
  UINTN needed = SIZE_OF_EFI_FILE_INFO + (name.size() + 1) * sizeof(CHAR16);
  if (*BufferSize < needed || Buffer == nullptr) {
    *BufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memset(Buffer, 0, needed);
  auto* info = static_cast<EFI_FILE_INFO*>(Buffer);
  info->Size = needed;
  info->FileSize = directory ? 0 : FileSize(volume, path);
  info->PhysicalSize = (info->FileSize + 4095) / 4096 * 4096;
  info->CreateTime = info->LastAccessTime = info->ModificationTime = kFileTime;
  info->Attribute = (directory ? EFI_FILE_DIRECTORY : EFI_FILE_ARCHIVE) | EFI_FILE_READ_ONLY;
  std::memcpy(info->FileName, name.data(), name.size() * sizeof(CHAR16));
  *BufferSize = needed;
  return EFI_SUCCESS;
}

// Bytes, in whole 4 KiB clusters, of the placed files at or below `path`.
UINT64 PlacedBytes(const HostFolderVolume& volume, const fs::path& path) {
  if (const std::vector<std::uint8_t>* placed = volume.PlacedFile(path)) return (placed->size() + 4095) / 4096 * 4096;
  UINT64 used = 0;
  for (const fs::path& entry : volume.PlacedEntries(path)) used += PlacedBytes(volume, entry);
  return used;
}

UINT64 UsedBytes(const HostFolderVolume& volume) {
  UINT64 used = 0;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(volume.Root(), error))
    if (entry.is_regular_file(error) && volume.PlacedFile(entry.path()) == nullptr)
      used += (FileSize(volume, entry.path()) + 4095) / 4096 * 4096;
  for (const fs::path& placed : volume.PlacedEntries(volume.Root())) used += PlacedBytes(volume, placed);
  return used;
}

EFI_STATUS WriteFileSystemInfo(HostFolderVolume& volume, UINTN* BufferSize, void* Buffer) {
  const std::u16string& label = volume.Label();
  UINTN needed = SIZE_OF_EFI_FILE_SYSTEM_INFO + (label.size() + 1) * sizeof(CHAR16);
  if (*BufferSize < needed || Buffer == nullptr) {
    *BufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memset(Buffer, 0, needed);
  auto* info = static_cast<EFI_FILE_SYSTEM_INFO*>(Buffer);
  info->Size = needed;
  info->ReadOnly = TRUE;
  info->VolumeSize = volume.VolumeBytes();
  UINT64 used = UsedBytes(volume);
  info->FreeSpace = used < info->VolumeSize ? info->VolumeSize - used : 0;
  info->BlockSize = volume.BlockSize();
  std::memcpy(info->VolumeLabel, label.data(), label.size() * sizeof(CHAR16));
  *BufferSize = needed;
  return EFI_SUCCESS;
}

EFI_STATUS WriteVolumeLabel(HostFolderVolume& volume, UINTN* BufferSize, void* Buffer) {
  const std::u16string& label = volume.Label();
  UINTN needed = (label.size() + 1) * sizeof(CHAR16);
  if (*BufferSize < needed || Buffer == nullptr) {
    *BufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // c_str() includes the terminating null that `needed` counts, so the label "ESP" copies 8 bytes.
  std::memcpy(Buffer, label.c_str(), needed);
  *BufferSize = needed;
  return EFI_SUCCESS;
}

std::vector<DirectoryEntry> ListDirectory(const HostFile& file) {
  std::vector<DirectoryEntry> entries;
  std::error_code error;
  for (const fs::path& entry : EntriesOf(*file.volume, file.host_path)) {
    if (OnlyPlaced(*file.volume, entry)) {
      entries.push_back({NameOf(entry), entry});
      continue;
    }
    fs::path canonical = fs::canonical(entry, error);
    if (error || !Inside(file.volume->Root(), canonical)) continue;  // links that lead outside are not listed
    entries.push_back({NameOf(entry), canonical});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  if (file.host_path != file.volume->Root()) {
    entries.insert(entries.begin(), {{u".", file.host_path}, {u"..", file.host_path.parent_path()}});
  }
  return entries;
}

EFI_STATUS ReadDirectory(HostFile* file, UINTN* BufferSize, void* Buffer) {
  if (!file->listing) file->listing = ListDirectory(*file);
  if (file->position >= file->listing->size()) {
    *BufferSize = 0;
    return EFI_SUCCESS;
  }
  const DirectoryEntry& entry = (*file->listing)[file->position];
  EFI_STATUS status = WriteFileInfo(*file->volume, entry.host_path, entry.name,
                                    file->volume->IsDirectory(entry.host_path), BufferSize, Buffer);
  if (!EFI_ERROR(status)) ++file->position;
  return status;
}

EFI_STATUS ReadFile(HostFile* file, UINTN* BufferSize, void* Buffer) {
  UINT64 size = FileSize(*file->volume, file->host_path);
  if (file->position > size) return EFI_DEVICE_ERROR;
  UINTN count = static_cast<UINTN>(std::min<UINT64>(*BufferSize, size - file->position));
  const std::vector<std::uint8_t>* placed = file->volume->PlacedFile(file->host_path);
  if (count != 0 && placed != nullptr) {
    std::memcpy(Buffer, placed->data() + file->position, count);
  } else if (count != 0) {
    std::ifstream in(file->host_path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(file->position));
    in.read(static_cast<char*>(Buffer), static_cast<std::streamsize>(count));
    if (!in) return EFI_DEVICE_ERROR;
  }
  file->position += count;
  *BufferSize = count;
  return EFI_SUCCESS;
}

// ---- EFI_FILE_PROTOCOL members ----

EFI_STATUS EFIAPI Open(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle, const CHAR16* FileName, UINT64 OpenMode,
                       UINT64 Attributes) {
  HostFile* file = Live(This, "Open");
  if (file == nullptr || NewHandle == nullptr || FileName == nullptr) return EFI_INVALID_PARAMETER;
  if (std::find(std::begin(kValidModes), std::end(kValidModes), OpenMode) == std::end(kValidModes))
    return EFI_INVALID_PARAMETER;
  if ((Attributes & ~EFI_FILE_VALID_ATTR) != 0) return EFI_INVALID_PARAMETER;
  fs::path target;
  EFI_STATUS status = Resolve(file, ToU16(FileName), &target);
  if (status == EFI_NOT_FOUND && (OpenMode & EFI_FILE_MODE_CREATE) != 0) return EFI_WRITE_PROTECTED;
  if (EFI_ERROR(status)) return status;
  if ((OpenMode & EFI_FILE_MODE_WRITE) != 0) return EFI_WRITE_PROTECTED;
  *NewHandle = &file->volume->Open(target, file->volume->IsDirectory(target))->protocol;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL* This) {
  HostFile* file = Live(This, "Close");
  if (file == nullptr) return EFI_INVALID_PARAMETER;
  // This deletes the record, so `file` must not be used afterwards.
  file->volume->Close(file);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Delete(EFI_FILE_PROTOCOL* This) {
  HostFile* file = Live(This, "Delete");
  if (file == nullptr) return EFI_INVALID_PARAMETER;
  // The handle is closed even though nothing is deleted: EFI defines Delete as closing it in
  // either case, with a warning as the result.
  file->volume->Close(file);
  return EFI_WARN_DELETE_FAILURE;
}

EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, void* Buffer) {
  HostFile* file = Live(This, "Read");
  // A null buffer is accepted with size 0, which lets a caller ask for the size of the next
  // directory entry.
  if (file == nullptr || BufferSize == nullptr || (Buffer == nullptr && *BufferSize != 0)) return EFI_INVALID_PARAMETER;
  return file->directory ? ReadDirectory(file, BufferSize, Buffer) : ReadFile(file, BufferSize, Buffer);
}

EFI_STATUS EFIAPI Write(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, const void*) {
  HostFile* file = Live(This, "Write");
  if (file == nullptr || BufferSize == nullptr) return EFI_INVALID_PARAMETER;
  if (file->directory) return EFI_UNSUPPORTED;
  return EFI_ACCESS_DENIED;  // every file is opened read-only on this volume
}

EFI_STATUS EFIAPI GetPosition(EFI_FILE_PROTOCOL* This, UINT64* Position) {
  HostFile* file = Live(This, "GetPosition");
  if (file == nullptr || Position == nullptr) return EFI_INVALID_PARAMETER;
  if (file->directory) return EFI_UNSUPPORTED;
  *Position = file->position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetPosition(EFI_FILE_PROTOCOL* This, UINT64 Position) {
  HostFile* file = Live(This, "SetPosition");
  if (file == nullptr) return EFI_INVALID_PARAMETER;
  if (file->directory) {
    // A directory can only be rewound; its entries are listed again.
    if (Position != 0) return EFI_UNSUPPORTED;
    file->position = 0;
    file->listing.reset();
    return EFI_SUCCESS;
  }
  file->position = Position == kEndOfFilePosition ? FileSize(*file->volume, file->host_path) : Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL* This, const EFI_GUID* InformationType, UINTN* BufferSize, void* Buffer) {
  HostFile* file = Live(This, "GetInfo");
  if (file == nullptr || InformationType == nullptr || BufferSize == nullptr) return EFI_INVALID_PARAMETER;
  if (*InformationType == EFI_FILE_INFO_ID) {
    std::u16string name = file->host_path == file->volume->Root() ? u"" : NameOf(file->host_path);
    return WriteFileInfo(*file->volume, file->host_path, name, file->directory, BufferSize, Buffer);
  }
  if (*InformationType == EFI_FILE_SYSTEM_INFO_ID) return WriteFileSystemInfo(*file->volume, BufferSize, Buffer);
  if (*InformationType == EFI_FILE_SYSTEM_VOLUME_LABEL_ID) return WriteVolumeLabel(*file->volume, BufferSize, Buffer);
  return EFI_UNSUPPORTED;
}

// Refused for every information type, without looking at the data.
EFI_STATUS EFIAPI SetInfo(EFI_FILE_PROTOCOL* This, const EFI_GUID* InformationType, UINTN, const void*) {
  HostFile* file = Live(This, "SetInfo");
  if (file == nullptr || InformationType == nullptr) return EFI_INVALID_PARAMETER;
  return EFI_WRITE_PROTECTED;
}

EFI_STATUS EFIAPI Flush(EFI_FILE_PROTOCOL* This) {
  HostFile* file = Live(This, "Flush");
  if (file == nullptr) return EFI_INVALID_PARAMETER;
  return EFI_ACCESS_DENIED;  // opened read-only
}

EFI_STATUS EFIAPI OpenEx(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL**, const CHAR16*, UINT64, UINT64,
                         EFI_FILE_IO_TOKEN*) {
  // Called only for its count; the answer is the same for a dead handle.
  Live(This, "OpenEx");
  return EFI_UNSUPPORTED;
}

// Fills the last three slots of the protocol table, so their calls share one counter.
EFI_STATUS EFIAPI TokenCall(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN*) {
  Live(This, "TokenCall");
  return EFI_UNSUPPORTED;
}

}  // namespace

void FillFileProtocol(EFI_FILE_PROTOCOL* protocol) {
  // Revision 1: the asynchronous members are present but not offered.
  *protocol = {EFI_FILE_PROTOCOL_REVISION,
               Open,
               Close,
               Delete,
               Read,
               Write,
               GetPosition,
               SetPosition,
               GetInfo,
               SetInfo,
               Flush,
               OpenEx,
               TokenCall,
               TokenCall,
               TokenCall};
}

}  // namespace sim
