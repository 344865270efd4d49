#include "boot_manager/core/sfdp.h"

#include "support/memory/memory.h"
#include "uefi/protocols/spi_flash_service.h"

namespace {

constexpr UINT8 kSfdpSignature[4] = {'S', 'F', 'D', 'P'};
constexpr UINT32 kEraseSupportMask = 0x3;
constexpr UINT32 kErase4KiBSupported = 0x1;
constexpr UINT8 kNoInstruction = 0xFF;

// The part size of a density word, 0 when it cannot be described in 32 bits of bytes.
UINT64 DensityBytes(UINT32 Density) {
  if ((Density & 0x80000000u) == 0) return (static_cast<UINT64>(Density) + 1) / 8;
  UINT32 exponent = Density & 0x7FFFFFFF;  // the part has 2^exponent bits
  if (exponent < 3 || exponent - 3 > 31) return 0;
  return 1ULL << (exponent - 3);
}

}  // namespace

bool ParseSfdpHeader(const UINT8 (&Header)[kSfdpHeaderBytes], SfdpBasicTable* Table) {
  if (CompareBytes(Header, kSfdpSignature, sizeof(kSfdpSignature)) != 0) return false;
  // First parameter header at byte 8: ID, minor, major, length in double words, 24-bit pointer.
  UINT32 dwords = Header[11];
  if (dwords < 2) return false;
  Table->Dwords = dwords;
  Table->Address =
      static_cast<UINT32>(Header[12]) | static_cast<UINT32>(Header[13]) << 8 | static_cast<UINT32>(Header[14]) << 16;
  return true;
}

[[nodiscard]] EFI_STATUS ParseSfdpBasicTable(const UINT32* Dwords, UINTN Count, SfdpPart* Part) {
  if (Dwords == nullptr || Count < 2) return EFI_UNSUPPORTED;
  UINT32 first = Dwords[0];
  UINT8 erase = static_cast<UINT8>(first >> 8);
  if ((first & kEraseSupportMask) != kErase4KiBSupported || erase == kNoInstruction) return EFI_UNSUPPORTED;
  UINT64 size = DensityBytes(Dwords[1]);
  if (size < kSfdpEraseSize || size > 0xFFFFFFFFull) return EFI_UNSUPPORTED;
  Part->EraseInstruction = erase;
  Part->VolatileStatusWrite = (first & 0x4) != 0;
  Part->NoWriteEnableForStatus = (first & 0x8) == 0;
  Part->SizeBytes = size;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS DiscoverSfdpPart(SpiFlashServiceProtocol* Service, SfdpPart* Part, bool* Learned) {
  *Learned = false;
  if (Service == nullptr) return EFI_NOT_READY;
  UINT8 header[kSfdpHeaderBytes] = {};
  EFI_STATUS status = Service->ReadSfdp(Service, 0, 0, sizeof(header), header);
  if (EFI_ERROR(status)) return status;
  SfdpBasicTable table;
  if (!ParseSfdpHeader(header, &table)) return status;

  UINT32 dwords[kSfdpBasicTableDwords] = {};
  UINTN count = table.Dwords < kSfdpBasicTableDwords ? table.Dwords : kSfdpBasicTableDwords;
  status = Service->ReadSfdp(Service, 0, table.Address, count * sizeof(UINT32), dwords);
  if (EFI_ERROR(status)) return status;
  status = ParseSfdpBasicTable(dwords, count, Part);
  *Learned = !EFI_ERROR(status);
  return status;
}
