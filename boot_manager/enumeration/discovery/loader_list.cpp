#include "boot_manager/enumeration/discovery/loader_list.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/platform_config/pcd_access.h"
#include "support/strings/strings.h"

namespace {

constexpr CHAR16 kBackslash = u'\\';
constexpr CHAR16 kPathSeparator = u'|';
constexpr CHAR16 kCpuMarker[] = u"$cpu$";
constexpr UINTN kCpuMarkerLength = 5;
constexpr CHAR16 kCpuName[] = u"x64";
constexpr CHAR16 kSecurePass[] = u"SECURE";

// The characters of the PCD entry up to its terminator or the end of its bytes, as an
// aligned pool copy. Zero characters when it cannot be read.
UINTN CopyEntryText(UINTN Token, PoolPtr<CHAR16>* Copy) {
  const void* raw = PcdGetPointer(kLoaderListTokenSpace, Token);
  UINTN size = PcdGetSize(kLoaderListTokenSpace, Token);
  if (raw == nullptr || size < sizeof(CHAR16)) return 0;
  UINTN characters = size / sizeof(CHAR16);
  Copy->Reset(static_cast<CHAR16*>(PoolAllocZeroed((characters + 1) * sizeof(CHAR16))));
  if (!*Copy) return 0;
  CopyBytes(Copy->Get(), raw, characters * sizeof(CHAR16));
  return WideLengthBounded(Copy->Get(), characters);
}

// The loader path at Path (Length characters) with every "$cpu$" replaced, as new pool
// text; the replacement is shorter, so the copy never grows.
CHAR16* ExpandCpuMarker(const CHAR16* Path, UINTN Length) {
  auto* out = static_cast<CHAR16*>(PoolAllocZeroed((Length + 1) * sizeof(CHAR16)));
  if (out == nullptr) return nullptr;
  UINTN written = 0;
  for (UINTN i = 0; i < Length;) {
    if (Length - i >= kCpuMarkerLength && WideCompareN(Path + i, kCpuMarker, kCpuMarkerLength) == 0) {
      for (UINTN c = 0; kCpuName[c] != 0; ++c) out[written++] = kCpuName[c];
      i += kCpuMarkerLength;
    } else {
      out[written++] = Path[i++];
    }
  }
  return out;
}

template <typename Visit>
bool ForEachTokenOfPass(LoaderEntryPass Pass, Visit Callback) {
  for (UINTN token = PcdNextToken(kLoaderListTokenSpace, 0); token != 0;
       token = PcdNextToken(kLoaderListTokenSpace, token)) {
    if (EntryPass(token) == Pass && Callback(token)) return true;
  }
  return false;
}

}  // namespace

bool ReadLoaderEntry(UINTN Token, LoaderEntry* Entry) {
  Entry->Text = nullptr;
  Entry->FieldCount = 0;
  PoolPtr<CHAR16> raw;
  UINTN length = CopyEntryText(Token, &raw);
  if (length == 0) return false;
  // Unescaping never lengthens the text; every separator (two characters) becomes one NUL.
  auto* text = static_cast<CHAR16*>(PoolAllocZeroed((length + 1) * sizeof(CHAR16)));
  if (text == nullptr) return false;
  const CHAR16* in = raw.Get();
  UINTN written = 0;
  UINTN fields = 1;
  for (UINTN i = 0; i < length; ++i) {
    if (in[i] == kBackslash && i + 1 < length && in[i + 1] == kBackslash) {
      text[written++] = kBackslash;
      ++i;
    } else if (in[i] == kBackslash && i + 1 < length && in[i + 1] == u't') {
      text[written++] = 0;
      ++fields;
      ++i;
    } else {
      text[written++] = in[i];
    }
  }
  Entry->Text = text;
  Entry->FieldCount = fields;
  return true;
}

const CHAR16* LoaderEntryField(const LoaderEntry& Entry, UINTN Index) {
  if (Entry.Text == nullptr || Index >= Entry.FieldCount) return nullptr;
  const CHAR16* field = Entry.Text;
  for (UINTN i = 0; i < Index; ++i) {
    while (*field != 0) ++field;
    ++field;
  }
  return field;
}

LoaderEntryPass EntryPass(UINTN Token) {
  LoaderEntry entry;
  if (!ReadLoaderEntry(Token, &entry)) return LoaderEntryPass::Unreadable;
  PoolPtr<CHAR16> owner(entry.Text);
  const CHAR16* third = LoaderEntryField(entry, 2);
  if (third == nullptr || WideCompare(third, kSecurePass) == 0) return LoaderEntryPass::First;
  return LoaderEntryPass::Second;
}

CHAR16* LoaderDescription(UINTN Token) {
  LoaderEntry entry;
  if (!ReadLoaderEntry(Token, &entry)) return nullptr;
  PoolPtr<CHAR16> owner(entry.Text);
  const CHAR16* description = LoaderEntryField(entry, 1);
  if (description == nullptr) return nullptr;
  return static_cast<CHAR16*>(PoolDuplicate((WideLengthBounded(description, kStringLimit) + 1) * sizeof(CHAR16),
                                            description));
}

void FreeLoaderCandidates(EFI_DEVICE_PATH_PROTOCOL** Paths, UINTN Count) {
  if (Paths == nullptr) return;
  for (UINTN i = 0; i < Count; ++i) PoolFree(Paths[i]);
  PoolFree(Paths);
}

[[nodiscard]] EFI_STATUS LoaderCandidates(EFI_HANDLE Handle, UINTN Token, EFI_DEVICE_PATH_PROTOCOL*** Paths,
                                          UINTN* Count) {
  *Paths = nullptr;
  *Count = 0;
  LoaderEntry entry;
  if (!ReadLoaderEntry(Token, &entry)) return EFI_NOT_FOUND;
  PoolPtr<CHAR16> owner(entry.Text);
  const CHAR16* field = LoaderEntryField(entry, 0);
  UINTN fieldLength = WideLengthBounded(field, kStringLimit);

  UINTN slots = 1;
  for (UINTN i = 0; i < fieldLength; ++i) slots += field[i] == kPathSeparator;
  auto* paths = static_cast<EFI_DEVICE_PATH_PROTOCOL**>(PoolAllocZeroed(slots * sizeof(EFI_DEVICE_PATH_PROTOCOL*)));
  if (paths == nullptr) return EFI_OUT_OF_RESOURCES;

  UINTN count = 0;
  UINTN start = 0;
  for (UINTN i = 0; i <= fieldLength; ++i) {
    if (i < fieldLength && field[i] != kPathSeparator) continue;
    UINTN length = i - start;
    const CHAR16* path = field + start;
    start = i + 1;
    if (length == 0) continue;
    PoolPtr<CHAR16> name(ExpandCpuMarker(path, length));
    EFI_DEVICE_PATH_PROTOCOL* candidate = name ? BuildFileDevicePath(Handle, name.Get()) : nullptr;
    if (candidate == nullptr) {
      FreeLoaderCandidates(paths, count);
      return EFI_OUT_OF_RESOURCES;
    }
    paths[count++] = candidate;
  }
  *Paths = paths;
  *Count = count;
  return EFI_SUCCESS;
}

UINTN FindLoaderToken(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  if (FindDevicePathNode(DevicePath, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP) == nullptr) return 0;
  UINTN found = 0;
  auto namesFile = [&](UINTN token) {
    EFI_DEVICE_PATH_PROTOCOL** candidates = nullptr;
    UINTN count = 0;
    if (EFI_ERROR(LoaderCandidates(nullptr, token, &candidates, &count))) return false;
    bool match = false;
    for (UINTN i = 0; i < count && !match; ++i) {
      match = CompareFileNames(candidates[i], DevicePath) == FileNameMatch::Same;
    }
    FreeLoaderCandidates(candidates, count);
    if (match) found = token;
    return match;
  };
  if (ForEachTokenOfPass(LoaderEntryPass::First, namesFile)) return found;
  if (ForEachTokenOfPass(LoaderEntryPass::Second, namesFile)) return found;
  return 0;
}
