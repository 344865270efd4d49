#include "boot_manager/core/flash_part.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/sfdp.h"
#include "hw/hw.h"
#include "support/memory/memory.h"
#include "support/platform_config/debug_trace.h"
#include "support/platform_config/pcd_access.h"
#include "support/platform_config/post_code.h"
#include "uefi/protocols/spi_flash_service.h"

namespace {

constexpr UINTN kRecordHeaderBytes = offsetof(FlashDeviceRecord, Kind);
constexpr UINTN kRecordDataBytes = offsetof(FlashDeviceRecord, Name) - kRecordHeaderBytes;
constexpr UINT16 kDescriptorEnd = 0xFFFF;
constexpr UINT8 kNoSizeCode = 0xFF;
constexpr UINT8 kJedecUnlock1 = 0xAA;
constexpr UINT8 kJedecUnlock2 = 0x55;
constexpr UINT8 kReadIdCommand = 0x90;
constexpr UINT8 kJedecReset = 0xF0;
constexpr UINT8 kIntelReadArray = 0xFF;

// Copies token Token's PCD bytes (at most Capacity, the rest zero); false without data.
bool ReadPcdBytes(const EFI_GUID& Space, UINT32 Token, void* Destination, UINTN Capacity, UINTN* Size = nullptr) {
  ZeroBytes(Destination, Capacity);
  UINTN size = PcdGetSize(Space, Token);
  const void* data = size != 0 ? PcdGetPointer(Space, Token) : nullptr;
  if (data == nullptr) return false;
  CopyBytes(Destination, data, size < Capacity ? size : Capacity);
  if (Size != nullptr) *Size = size;
  return true;
}

UINT32 ByteAt(const UINT8* Table, UINTN Offset) { return Table[Offset]; }
UINT32 Dword(const UINT8* Table, UINTN Offset) {
  UINT32 value;
  CopyBytes(&value, Table + Offset, sizeof(value));
  return value;
}

UINT32 SpiFlags(const UINT8* Table) {
  return (ByteAt(Table, 16) & 1) | (ByteAt(Table, 17) & 1) << 1 | (ByteAt(Table, 18) & 1) << 2 |
         (ByteAt(Table, 19) & 1) << 3 | (ByteAt(Table, 20) & 7) << 4 | (ByteAt(Table, 21) & 7) << 7 |
         (ByteAt(Table, 22) & 1) << 10;
}

UINT64 PartBytes(const FlashPartDescriptor& Descriptor) {
  return static_cast<UINT64>(Descriptor.BlockUnit) * Descriptor.BlockCount * 256;
}

void BuildDescriptor(FlashPartState& Part) {
  const FlashDeviceRecord& record = Part.Record;
  FlashPartDescriptor& descriptor = Part.Descriptor;
  descriptor.Kind = record.Kind;
  descriptor.DeviceId = record.DeviceId;
  descriptor.SecondId = record.SecondId;
  CopyBytes(descriptor.Name, record.Name, sizeof(descriptor.Name));
  CopyBytes(descriptor.Vendor, record.Vendor, sizeof(descriptor.Vendor));
  descriptor.BlockUnit = record.BlockUnit;
  descriptor.BlockCount = record.BlockCount;
  descriptor.End = kDescriptorEnd;
  descriptor.SizeCode = FlashSizeCode(PartBytes(descriptor));
  if (record.Kind == kFlashKindSpi) {
    const UINT8* table = Part.SpiCommandTable;
    SpiCommandData& commands = Part.SpiCommands;
    CopyBytes(commands.Instructions, table + 4, sizeof(commands.Instructions));
    commands.Flags = SpiFlags(table);
    CopyBytes(commands.Extra, table + 24, sizeof(commands.Extra));
    commands.PartSize = static_cast<UINT32>(PartBytes(descriptor));
    commands.Value32 = Dword(table, 32);
    commands.Value36 = Dword(table, 36);
    descriptor.CommandData = &commands;
  } else {
    CopyBytes(&Part.ParallelCommands, Part.ParallelCommandTable + 4, sizeof(Part.ParallelCommands));
    descriptor.CommandData = &Part.ParallelCommands;
  }
}

bool IdMatches(const FlashPartDescriptor& Descriptor, UINT16 Id) {
  return Id == static_cast<UINT16>(Descriptor.DeviceId);
}

[[nodiscard]] EFI_STATUS ProbeJedecParallel(const FlashPartState& Part) {
  const ParallelCommandData& commands = Part.ParallelCommands;
  MmioWrite8(commands.CommandAddress1, kJedecUnlock1);
  MmioWrite8(commands.CommandAddress2, kJedecUnlock2);
  MmioWrite8(commands.CommandAddress1, kReadIdCommand);
  UINT16 id = MmioRead16(commands.IdAddress);
  MmioWrite8(commands.CommandAddress1, kJedecReset);
  return IdMatches(Part.Descriptor, id) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

[[nodiscard]] EFI_STATUS ProbeIntelParallel(const FlashPartState& Part) {
  UINT64 address = Part.ParallelCommands.IdAddress;
  MmioWrite8(address, kReadIdCommand);
  UINT16 id = MmioRead16(address);
  MmioWrite8(address, kIntelReadArray);
  return IdMatches(Part.Descriptor, id) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The generic part takes what its SFDP tables say: size, 4 KiB erase and status flags.
void ApplySfdpPart(FlashPartState& Part, const SfdpPart& Learned) {
  SpiCommandData& commands = Part.SpiCommands;
  FlashPartDescriptor& descriptor = Part.Descriptor;
  commands.Instructions[kInstructionErase] = Learned.EraseInstruction;
  commands.Flags &= ~(0x3u | kSpiFlagVolatileStatusWrite | kSpiFlagNoWriteEnableForStatus);
  if (Learned.VolatileStatusWrite) commands.Flags |= kSpiFlagVolatileStatusWrite;
  if (Learned.NoWriteEnableForStatus) commands.Flags |= kSpiFlagNoWriteEnableForStatus;
  commands.PartSize = static_cast<UINT32>(Learned.SizeBytes);
  descriptor.SizeCode = FlashSizeCode(Learned.SizeBytes);
  // Blocks are erase blocks; a part with more than 16 bits of them is described in
  // larger blocks, so that unit x count stays the part's size.
  UINT64 unit = kSfdpEraseSize / 256;
  while (Learned.SizeBytes / (unit * 256) > 0xFFFF) unit *= 2;
  descriptor.BlockUnit = static_cast<UINT16>(unit);
  descriptor.BlockCount = static_cast<UINT16>(Learned.SizeBytes / (unit * 256));
}

[[nodiscard]] EFI_STATUS ProbeSpi(FlashPartState& Part) {
  PostCode(kFlashProbePostCode);
  SpiFlashServiceProtocol* service = gDriverCore.Spi.SpiService;
  if (service == nullptr) return EFI_NOT_READY;
  if (Part.Descriptor.DeviceId != kGenericFlashDeviceId) {
    UINT32 id = 0;
    UINTN mode = (Part.SpiCommands.Flags & kSpiFlagReadIdModeMask) >> kSpiFlagReadIdModeShift;
    EFI_STATUS status = service->ReadId(service, 0, mode, &id);
    if (EFI_ERROR(status)) return status;
    return id == Part.Descriptor.DeviceId ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  SfdpPart learned = {};
  bool known = false;
  EFI_STATUS status = DiscoverSfdpPart(service, &learned, &known);
  if (known) ApplySfdpPart(Part, learned);
  return status;
}

[[nodiscard]] EFI_STATUS Probe(FlashPartState& Part) {
  switch (Part.Record.Kind) {
    case kFlashKindJedecParallel: return ProbeJedecParallel(Part);
    case kFlashKindIntelParallel: return ProbeIntelParallel(Part);
    case kFlashKindSpi: return ProbeSpi(Part);
    default: return EFI_UNSUPPORTED;
  }
}

void ReportPart(UINT32 Token, EFI_STATUS Status) {
  const FlashPartDescriptor& descriptor = gDriverCore.Part.Descriptor;
  CHAR8 name[sizeof(descriptor.Name) + 1] = {};
  CopyBytes(name, descriptor.Name, sizeof(descriptor.Name));
  UINT32 partSize = descriptor.Kind == kFlashKindSpi ? gDriverCore.Part.SpiCommands.PartSize
                                                     : static_cast<UINT32>(PartBytes(descriptor));
  DebugLine("Flash part: token %x (%r) kind %d id %x \"%a\" size %x code %d blocks %d x %d\n", Token, Status,
            descriptor.Kind, descriptor.DeviceId, name, partSize, static_cast<UINT32>(descriptor.SizeCode),
            static_cast<UINT32>(descriptor.BlockCount), static_cast<UINT32>(descriptor.BlockUnit) * 256);
}

}  // namespace

UINT8 FlashSizeCode(UINT64 Bytes) {
  for (UINT8 code = 1; code <= 10; ++code)
    if (Bytes == (64ull * 1024) << code) return code;
  return kNoSizeCode;
}

[[nodiscard]] EFI_STATUS ProbeFlashCandidate(UINT32 Token) {
  FlashPartState& part = gDriverCore.Part;
  FlashDeviceRecord& record = part.Record;
  UINTN size = 0;
  if (!ReadPcdBytes(kFlashPartPcdTokenSpace, Token, &record.Kind, kRecordDataBytes, &size)) return EFI_NOT_FOUND;
  // A record shorter than its fields describes no part.
  if (size < kRecordDataBytes) return EFI_NOT_FOUND;
  record.TotalSize = static_cast<UINT32>(size + kRecordHeaderBytes);
  if (record.Kind > kFlashKindSpi) return EFI_DEVICE_ERROR;

  bool spi = record.Kind == kFlashKindSpi;
  UINT8* table = spi ? part.SpiCommandTable : part.ParallelCommandTable;
  UINTN tableBytes = spi ? sizeof(part.SpiCommandTable) : sizeof(part.ParallelCommandTable);
  if (!ReadPcdBytes(kFlashCommandPcdTokenSpace, Token, table, tableBytes)) return EFI_NOT_FOUND;
  record.CommandTable = table;
  ReadPcdBytes(kFlashNamePcdTokenSpace, Token, record.Name, sizeof(record.Name));
  ReadPcdBytes(kFlashVendorPcdTokenSpace, Token, record.Vendor, sizeof(record.Vendor));

  BuildDescriptor(part);
  gDriverCore.Flash.PartDescriptor = &part.Descriptor;
  return Probe(part);
}

[[nodiscard]] EFI_STATUS IdentifyFlashPart() {
  UINT32 token = PcdGet32(kFlashPartPcdTokenSpace, kChosenFlashPartToken);
  EFI_STATUS status = EFI_NOT_FOUND;
  if (token != 0) status = ProbeFlashCandidate(token);
  if (token == 0 || EFI_ERROR(status)) {
    token = 0;
    status = EFI_NOT_FOUND;
    for (UINTN next = PcdNextToken(kFlashPartPcdTokenSpace, 0); next != 0;
         next = PcdNextToken(kFlashPartPcdTokenSpace, next)) {
      if (next == kGenericFlashPartToken || next == kChosenFlashPartToken || next > 0xFFFFFFFF) continue;
      status = ProbeFlashCandidate(static_cast<UINT32>(next));
      if (!EFI_ERROR(status)) {
        token = static_cast<UINT32>(next);
        break;
      }
    }
  }
  if (token == 0) {
    token = kGenericFlashPartToken;
    status = ProbeFlashCandidate(token);
  }
  gDriverCore.Part.Token = token;
  PcdSet32(kFlashPartPcdTokenSpace, kChosenFlashPartToken, token);
  ReportPart(token, status);
  return status;
}
