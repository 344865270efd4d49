// The display name of one legacy BIOS boot device (a BBS table entry) for the legacy
// device order page.
#pragma once

#include "uefi/base_types.h"
#include "uefi/legacy_boot_records.h"

// Size of a description buffer in bytes (100 UTF-16 characters, terminator included).
inline constexpr UINTN kLegacyDescriptionBytes = 200;

// A new zeroed 200-byte pool buffer holding the description of BbsEntry, the Index-th
// entry of the BBS table. HddInfo is the legacy BIOS's array of kHddInfoRecordCount
// records, or null (then a generic name is built from the index and the device type).
// Null when no pool is left; the caller frees the text.
CHAR16* LegacyDeviceDescription(const BbsTableEntry* BbsEntry, const HddInfoRecord* HddInfo, UINTN Index);
