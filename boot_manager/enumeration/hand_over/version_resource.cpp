// The walk of a resource tree down to the fixed file information of its version
// resource: root directory, the version type's directory, each name's first language
// entry, its data entry, and the VS_VERSION_INFO block it points to.
#include "boot_manager/enumeration/hand_over/version_resource.h"

#include "boot_manager/core/device_path_nodes.h"

namespace {

constexpr UINTN kDirectoryHeaderSize = 16;
constexpr UINTN kNamedCountOffset = 12;
constexpr UINTN kIdCountOffset = 14;
constexpr UINTN kEntrySize = 8;
constexpr UINTN kDataEntrySize = 16;
constexpr UINT32 kSubdirectoryBit = 0x80000000u;
constexpr UINT32 kVersionType = 16;

constexpr UINTN kKeyOffset = 6;
constexpr CHAR16 kVersionKey[] = u"VS_VERSION_INFO";
constexpr UINTN kKeyBytes = sizeof(kVersionKey);  // with the terminator
constexpr UINTN kMaxPadding = 2;
constexpr UINT32 kFixedInfoSignature = 0xFEEF04BDu;
constexpr UINTN kProductVersionOffset = 16;
constexpr UINT32 kVersion61 = 0x00060001u;

// The resource section as a bounded byte source: every read is checked first.
class Section {
 public:
  explicit Section(std::span<const UINT8> Bytes) : bytes_(Bytes) {}
  bool Holds(UINTN Offset, UINTN Size) const { return Offset <= bytes_.size() && Size <= bytes_.size() - Offset; }
  UINT8 Byte(UINTN Offset) const { return bytes_[Offset]; }
  UINT16 U16(UINTN Offset) const { return ReadLe16(bytes_.data() + Offset); }
  UINT32 U32(UINTN Offset) const { return ReadLe32(bytes_.data() + Offset); }

 private:
  std::span<const UINT8> bytes_;
};

// A directory at Offset: the number of its entries, or false when its header or its
// entries do not lie in the section.
bool DirectoryEntries(const Section& Data, UINTN Offset, UINTN* Count) {
  if (!Data.Holds(Offset, kDirectoryHeaderSize)) return false;
  *Count = static_cast<UINTN>(Data.U16(Offset + kNamedCountOffset)) + Data.U16(Offset + kIdCountOffset);
  return Data.Holds(Offset + kDirectoryHeaderSize, *Count * kEntrySize);
}

UINTN EntryOffset(UINTN Directory, UINTN Index) { return Directory + kDirectoryHeaderSize + Index * kEntrySize; }

// The subdirectory an entry points to; false when it points to data.
bool Subdirectory(const Section& Data, UINTN Entry, UINTN* Offset) {
  UINT32 target = Data.U32(Entry + 4);
  if ((target & kSubdirectoryBit) == 0) return false;
  *Offset = target & ~kSubdirectoryBit;
  return true;
}

// The fixed file information of a version block at Offset: 1 above 6.1, 0 not above,
// -1 when the block is not a usable VS_VERSION_INFO (the caller looks further).
int VersionBlock(const Section& Data, UINTN Offset) {
  if (!Data.Holds(Offset, kKeyOffset + kKeyBytes)) return -1;
  for (UINTN index = 0; index < kKeyBytes / sizeof(CHAR16); ++index) {
    if (Data.U16(Offset + kKeyOffset + index * sizeof(CHAR16)) != kVersionKey[index]) return -1;
  }
  UINTN fixed = Offset + kKeyOffset + kKeyBytes;
  UINTN padding = 0;
  while (Data.Holds(fixed, 1) && Data.Byte(fixed) == 0) {
    if (++padding > kMaxPadding) return -1;
    ++fixed;
  }
  if (!Data.Holds(fixed, kProductVersionOffset + sizeof(UINT32))) return -1;
  if (Data.U32(fixed) != kFixedInfoSignature) return -1;
  return Data.U32(fixed + kProductVersionOffset) > kVersion61 ? 1 : 0;
}

}  // namespace

BOOLEAN VersionResourceAbove61(std::span<const UINT8> Bytes, UINT32 DirectoryRva) {
  Section data(Bytes);
  UINTN rootCount = 0;
  if (!DirectoryEntries(data, 0, &rootCount)) return FALSE;
  UINTN versionEntry = 0;
  bool found = false;
  for (UINTN index = 0; index < rootCount && !found; ++index) {
    versionEntry = EntryOffset(0, index);
    found = data.U32(versionEntry) == kVersionType;
  }
  UINTN names = 0;
  UINTN nameCount = 0;
  if (!found || !Subdirectory(data, versionEntry, &names) || !DirectoryEntries(data, names, &nameCount)) return FALSE;

  for (UINTN index = 0; index < nameCount; ++index) {
    UINTN languages = 0;
    UINTN languageCount = 0;
    if (!Subdirectory(data, EntryOffset(names, index), &languages)) continue;
    if (!DirectoryEntries(data, languages, &languageCount) || languageCount == 0) return FALSE;
    UINT32 dataEntry = data.U32(EntryOffset(languages, 0) + 4);
    if ((dataEntry & kSubdirectoryBit) != 0) return FALSE;
    if (!data.Holds(dataEntry, kDataEntrySize)) return FALSE;
    UINT32 rva = data.U32(dataEntry);
    if (rva < DirectoryRva) continue;
    int verdict = VersionBlock(data, rva - DirectoryRva);
    if (verdict >= 0) return verdict == 1 ? TRUE : FALSE;
  }
  return FALSE;
}
