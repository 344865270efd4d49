#include "boot_manager/core/flash_map.h"

#include "boot_manager/core/driver_state.h"
#include "hw/hw.h"
#include "support/memory/memory.h"

namespace {

// Instances are passed as UINT8, so a search stops at 255; casting 256 would wrap to 0, which
// FlashMapGetEntry rejects.
constexpr UINT8 kMaxInstance = 0xFF;

// A checked view of the map: the header read once, and the bytes the entries may use.
struct OpenedMap {
  FlashMapHeader Header;
  UINT64 Limit;  // entries must end at or below this offset
};

// TotalSize is the map's own claim, Extent what is known to be readable. A claim of 132 bytes with
// 100 at hand gives 100; an unknown extent, the largest 64-bit value, gives 132.
UINT64 KnownSize(UINT32 TotalSize) {
  UINT64 extent = gDriverCore.Flash.Extent;
  return extent < TotalSize ? extent : TotalSize;
}

bool ReadHeader(FlashMapHeader* Header) { return ReadFlashMapBytes(0, Header, sizeof(*Header)); }

bool SignatureValid(const FlashMapHeader& Header) {
  return CompareBytes(Header.Signature, kFlashMapSignature, sizeof(kFlashMapSignature)) == 0;
}

bool ChecksumValid(const FlashMapHeader& Header) {
  const auto* bytes = reinterpret_cast<const UINT8*>(&Header);
  UINT8 sum = 0;
  // The sum wraps at 256, so a valid header's 28 bytes add up to a multiple of 256.
  for (UINTN index = 0; index < sizeof(Header); ++index) sum = static_cast<UINT8>(sum + bytes[index]);
  return sum == 0;
}

[[nodiscard]] EFI_STATUS OpenMap(OpenedMap* Map) {
  if (gDriverCore.Flash.Closed) return EFI_UNSUPPORTED;
  if (gDriverCore.Flash.Map == nullptr || !ReadHeader(&Map->Header) || !SignatureValid(Map->Header))
    return EFI_NOT_FOUND;
  if (!ChecksumValid(Map->Header)) return EFI_SECURITY_VIOLATION;
  Map->Limit = KnownSize(Map->Header.TotalSize);
  return EFI_SUCCESS;
}

// Calls Visit(entry) for each entry not hidden, in order, until it returns true.
template <typename Visitor>
bool ForEachVisibleEntry(const OpenedMap& Map, Visitor Visit) {
  UINT64 stride = Map.Header.EntrySize;
  // A stride shorter than an entry describes no usable entries (and 0 would never end).
  if (stride < sizeof(FlashMapEntry)) return false;
  // Offsets are 64-bit, so adding the 32-bit stride cannot wrap. With the first entry at 28, a
  // stride of 52 and a total of 132, entries are read at 28 and 80 and the walk ends at 132.
  for (UINT64 offset = Map.Header.FirstEntryOffset; offset < Map.Header.TotalSize; offset += stride) {
    if (offset + sizeof(FlashMapEntry) > Map.Limit) return false;
    FlashMapEntry entry;
    if (!ReadFlashMapBytes(offset, &entry, sizeof(entry))) return false;
    if ((entry.Attributes & kFlashMapEntryHidden) != 0) continue;
    if (Visit(entry)) return true;
  }
  return false;
}

template <typename T>
void Clear(T* Output) {
  if (Output != nullptr) *Output = 0;
}

}  // namespace

bool ReadFlashMapBytes(UINT64 Offset, void* Destination, UINTN Count) {
  const FlashMapState& flash = gDriverCore.Flash;
  if (flash.Map == nullptr) return false;
  // Comparing Count with the remainder avoids overflow in Offset + Count. With an extent of 100
  // and an offset of 90, a count of 20 exceeds the remaining 10 and fails before a byte is copied.
  if (Offset > flash.Extent || Count > flash.Extent - Offset) return false;
  if (flash.OnBus) {
    auto base = static_cast<UINT64>(reinterpret_cast<std::uintptr_t>(flash.Map));
    auto* bytes = static_cast<UINT8*>(Destination);
    for (UINTN index = 0; index < Count; ++index) bytes[index] = MmioRead8(base + Offset + index);
  } else {
    CopyBytes(Destination, static_cast<const UINT8*>(flash.Map) + Offset, Count);
  }
  return true;
}

UINT64 FlashMapBase() {
  FlashMapHeader header;
  if (gDriverCore.Flash.Closed || !ReadHeader(&header) || !SignatureValid(header)) return 0;
  return header.FlashBase;
}

[[nodiscard]] EFI_STATUS FlashMapCountVisible(UINTN* Count) {
  Clear(Count);
  OpenedMap map;
  EFI_STATUS status = OpenMap(&map);
  if (EFI_ERROR(status)) return status;
  UINTN visible = 0;
  ForEachVisibleEntry(map, [&](const FlashMapEntry&) {
    ++visible;
    return false;
  });
  if (Count != nullptr) *Count = visible;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS FlashMapGetEntry(const EFI_GUID* TypeGuid, UINT8 Instance, UINT8* Id, UINT64* Offset,
                                          UINT64* Size, UINT32* Attributes) {
  if (Id != nullptr) ZeroBytes(Id, sizeof(FlashMapEntry::Id));
  Clear(Offset);
  Clear(Size);
  Clear(Attributes);
  if (gDriverCore.Flash.Closed) return EFI_UNSUPPORTED;
  if (Instance == 0 || TypeGuid == nullptr) return EFI_INVALID_PARAMETER;
  OpenedMap map;
  EFI_STATUS status = OpenMap(&map);
  if (EFI_ERROR(status)) return status;

  UINT8 seen = 0;
  FlashMapEntry found;
  bool matched = ForEachVisibleEntry(map, [&](const FlashMapEntry& entry) {
    if (!(entry.Type == *TypeGuid) || ++seen != Instance) return false;
    found = entry;
    return true;
  });
  if (!matched) return EFI_NOT_FOUND;
  if (Id != nullptr) CopyBytes(Id, found.Id, sizeof(found.Id));
  if (Offset != nullptr) *Offset = found.Offset;
  if (Size != nullptr) *Size = found.Size;
  if (Attributes != nullptr) *Attributes = found.Attributes;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS FlashMapGetRegion(const EFI_GUID* TypeGuid, UINT64* Address, UINT64* Size) {
  Clear(Address);
  Clear(Size);
  UINT64 offset = 0;
  UINT64 size = 0;
  EFI_STATUS status = FlashMapGetEntry(TypeGuid, 1, nullptr, &offset, &size, nullptr);
  if (EFI_ERROR(status)) return status;
  if (Address != nullptr) *Address = FlashMapBase() + offset;
  if (Size != nullptr) *Size = size;
  return EFI_SUCCESS;
}

EFI_STATUS FlashMapFindRegionById(const UINT8* Id, UINT64* Address, UINT64* Size) {
  Clear(Address);
  Clear(Size);
  if (Id == nullptr) return EFI_INVALID_PARAMETER;
  UINTN count = 0;
  EFI_STATUS status = FlashMapCountVisible(&count);
  if (EFI_ERROR(status)) return status;
  // The count covers visible entries of all types, so it is an upper bound; EFI_NOT_FOUND from
  // FlashMapGetEntry ends the search once this type runs out.
  for (UINTN instance = 1; instance <= count && instance <= kMaxInstance; ++instance) {
    UINT8 id[sizeof(FlashMapEntry::Id)];
    UINT64 offset = 0;
    UINT64 size = 0;
    status = FlashMapGetEntry(&kFlashRegionById, static_cast<UINT8>(instance), id, &offset, &size, nullptr);
    if (EFI_ERROR(status)) return status;
    if (CompareBytes(id, Id, sizeof(id)) != 0) continue;
    if (Address != nullptr) *Address = FlashMapBase() + offset;
    if (Size != nullptr) *Size = size;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

[[nodiscard]] EFI_STATUS ReadBuildInfoText(UINTN Kind, UINTN* Size, CHAR16* Buffer) {
  constexpr UINT64 kTextOffsets[] = {14, 39, 65};  // kinds 2, 3 and 4
  if (Size == nullptr || Buffer == nullptr || Kind < 2 || Kind > 4) return EFI_INVALID_PARAMETER;
  UINT64 region = 0;
  UINT64 regionSize = 0;
  if (EFI_ERROR(FlashMapGetRegion(&kFlashRegionBuildInfo, &region, &regionSize)) || region == 0) return EFI_NOT_FOUND;

  // The text must end inside its region.
  UINT64 start = kTextOffsets[Kind - 2];
  UINT64 length = 0;
  for (;; ++length) {
    if (start + length >= regionSize) return EFI_NOT_FOUND;
    if (MmioRead8(region + start + length) == 0) break;
  }
  UINTN needed = static_cast<UINTN>(length + 1);
  UINTN capacity = *Size;
  *Size = needed;
  if (needed > capacity) return EFI_BUFFER_TOO_SMALL;
  for (UINT64 index = 0; index <= length; ++index) Buffer[index] = MmioRead8(region + start + index);
  return EFI_SUCCESS;
}
