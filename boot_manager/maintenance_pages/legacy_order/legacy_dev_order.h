// The LegacyDevOrder variable, which other firmware creates and uses to build the
// legacy boot order: packed records, one per BBS device class, each a UINT8 class, a
// UINT16 Length (2 + 2 per entry, counting itself) and that many bytes of UINT16
// entries (low byte the BBS index, a high byte of 0xFF marks a disabled device). The
// next record starts 1 + Length bytes after the current one.
#pragma once

#include "uefi/base_types.h"
#include "uefi/status.h"

inline constexpr EFI_GUID kLegacyDevOrderGuid = {
    0xa56074db, 0x65fe, 0x45f7, {0xbd, 0x21, 0x2d, 0x2b, 0xdd, 0x8e, 0x96, 0x52}};
inline constexpr CHAR16 kLegacyDevOrderName[] = u"LegacyDevOrder";

// One class's record inside a variable buffer; the entries may be unaligned.
struct LegacyDevOrderRecord {
  UINT8* Entries;
  UINTN EntryCount;
};

// Walks the Size bytes at Data to the first record of BbsType. EFI_NOT_FOUND when no
// record has that class; EFI_VOLUME_CORRUPTED when a record on the way (or the one
// found) does not hold together: a header cut short, a Length below 2, odd, or running
// past the end. Nothing outside the Size bytes is read.
[[nodiscard]] EFI_STATUS FindLegacyDevOrderRecord(UINT8* Data, UINTN Size, UINT8 BbsType, LegacyDevOrderRecord* Record);

UINT16 LegacyDevOrderEntry(const LegacyDevOrderRecord& Record, UINTN Index);
void SetLegacyDevOrderEntry(const LegacyDevOrderRecord& Record, UINTN Index, UINT16 Entry);
