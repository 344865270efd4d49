// The bounds-checked walk over the LegacyDevOrder records.
#include "boot_manager/maintenance_pages/legacy_order/legacy_dev_order.h"

namespace {

constexpr UINTN kRecordHeaderSize = 3;  // class byte and Length
constexpr UINTN kLengthOfLength = 2;    // Length counts its own two bytes

}  // namespace

[[nodiscard]] EFI_STATUS FindLegacyDevOrderRecord(UINT8* Data, UINTN Size, UINT8 BbsType,
                                                  LegacyDevOrderRecord* Record) {
  if (Data == nullptr || Record == nullptr) return EFI_NOT_FOUND;
  UINTN at = 0;
  while (at < Size) {
    if (Size - at < kRecordHeaderSize) return EFI_VOLUME_CORRUPTED;
    const UINT8 type = Data[at];
    const UINTN length = Data[at + 1] | (UINTN{Data[at + 2]} << 8);
    if (length < kLengthOfLength || length % 2 != 0 || length - kLengthOfLength > Size - at - kRecordHeaderSize)
      return EFI_VOLUME_CORRUPTED;
    if (type == BbsType) {
      Record->Entries = Data + at + kRecordHeaderSize;
      Record->EntryCount = (length - kLengthOfLength) / 2;
      return EFI_SUCCESS;
    }
    at += 1 + length;
  }
  return EFI_NOT_FOUND;
}

UINT16 LegacyDevOrderEntry(const LegacyDevOrderRecord& Record, UINTN Index) {
  const UINT8* entry = Record.Entries + 2 * Index;
  return static_cast<UINT16>(entry[0] | (entry[1] << 8));
}

void SetLegacyDevOrderEntry(const LegacyDevOrderRecord& Record, UINTN Index, UINT16 Entry) {
  UINT8* entry = Record.Entries + 2 * Index;
  entry[0] = static_cast<UINT8>(Entry);
  entry[1] = static_cast<UINT8>(Entry >> 8);
}
