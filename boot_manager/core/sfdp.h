// Serial flash discoverable parameters (JEDEC JESD216): the SFDP header with its first
// parameter header, and the basic flash parameter table's first two double words (the
// 4 KiB erase and the density). The parsers take the bytes read from the part and
// never look past them.
#pragma once

#include "uefi/status.h"

struct SpiFlashServiceProtocol;

inline constexpr UINTN kSfdpHeaderBytes = 16;      // SFDP header and first parameter header
inline constexpr UINTN kSfdpBasicTableDwords = 9;  // the most this driver reads
inline constexpr UINT32 kSfdpEraseSize = 4096;

struct SfdpBasicTable {
  UINT32 Address;  // 24-bit SFDP address of the basic flash parameter table
  UINT32 Dwords;   // its length in double words
};

// What the basic flash parameter table teaches about the part.
struct SfdpPart {
  UINT8 EraseInstruction;       // the 4 KiB erase
  bool VolatileStatusWrite;     // double word 1, bit 2
  bool NoWriteEnableForStatus;  // double word 1, bit 3 clear
  UINT64 SizeBytes;
};

// True when the header is an SFDP header whose first parameter table has at least two
// double words; Table then gives where it is.
bool ParseSfdpHeader(const UINT8 (&Header)[kSfdpHeaderBytes], SfdpBasicTable* Table);
// EFI_UNSUPPORTED when the part has no usable 4 KiB erase or a density this driver
// cannot describe (below one erase block or above 4 GiB); Count double words at Dwords.
[[nodiscard]] EFI_STATUS ParseSfdpBasicTable(const UINT32* Dwords, UINTN Count, SfdpPart* Part);

// Reads the part's SFDP tables through the SPI flash service. Learned is set when the
// part was learned; without an SFDP header the result is the read's status and nothing
// is learned.
[[nodiscard]] EFI_STATUS DiscoverSfdpPart(SpiFlashServiceProtocol* Service, SfdpPart* Part, bool* Learned);
