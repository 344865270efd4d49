// The boot flash as the platform's flash services see it: the SPI controller's layout
// (flash base, regions and their access rights) and the descriptor of the flash part
// found among the candidates the platform lists in PCDs. The records keep the exact
// packed layouts the platform's flash services read.
#pragma once

#include "uefi/status.h"
#include "uefi/tables.h"

struct SpiFlashServiceProtocol;

#pragma pack(push, 1)
// One region of the controller's region table.
struct SpiRegionEntry {
  UINT8 Kind;   // region index, except 6 for the region at index 5 and 5 for index 8
  UINT32 Base;  // linear flash address
  UINT32 Size;
  UINT8 Accessible;
};

// A candidate part as its PCDs give it.
struct FlashDeviceRecord {
  UINT32 TotalSize;  // PCD data size + 12
  const UINT8* CommandTable;
  // PCD data from here on.
  UINT8 Kind;
  UINT8 Reserved[3];
  UINT32 DeviceId;
  UINT32 SecondId;
  UINT16 BlockUnit;  // in units of 256 bytes
  UINT16 BlockCount;
  CHAR8 Name[32];
  CHAR8 Vendor[32];
};

// The command data of an SPI part (kind 3).
struct SpiCommandData {
  UINT8 Instructions[12];  // from the command table; InstructionErase is the 4 KiB erase
  UINT32 Flags;
  UINT8 Extra[4];
  UINT32 PartSize;  // bytes
  UINT32 Value32;
  UINT32 Value36;
};

// The command data of a parallel part (kinds 0 to 2).
struct ParallelCommandData {
  UINT64 IdAddress;
  UINT64 CommandAddress1;
  UINT64 CommandAddress2;
};

// The chosen part, registered for runtime address fix-up.
struct FlashPartDescriptor {
  UINT32 Kind;
  UINT32 DeviceId;
  UINT32 SecondId;
  UINT8 SizeCode;
  CHAR8 Name[32];
  CHAR8 Vendor[32];
  const void* CommandData;
  UINT16 BlockUnit;
  UINT16 BlockCount;
  UINT16 End;  // 0xFFFF
};
#pragma pack(pop)
static_assert(sizeof(SpiRegionEntry) == 10);
static_assert(offsetof(FlashDeviceRecord, Kind) == 12);
static_assert(offsetof(FlashDeviceRecord, DeviceId) == 16);
static_assert(offsetof(FlashDeviceRecord, SecondId) == 20);
static_assert(offsetof(FlashDeviceRecord, BlockUnit) == 24);
static_assert(offsetof(FlashDeviceRecord, BlockCount) == 26);
static_assert(offsetof(FlashDeviceRecord, Name) == 28);
static_assert(offsetof(FlashDeviceRecord, Vendor) == 60);
static_assert(sizeof(SpiCommandData) == 32);
static_assert(offsetof(SpiCommandData, Flags) == 12);
static_assert(offsetof(SpiCommandData, PartSize) == 20);
static_assert(sizeof(ParallelCommandData) == 24);
static_assert(offsetof(FlashPartDescriptor, SizeCode) == 12);
static_assert(offsetof(FlashPartDescriptor, Name) == 13);
static_assert(offsetof(FlashPartDescriptor, Vendor) == 45);
static_assert(offsetof(FlashPartDescriptor, CommandData) == 77);
static_assert(offsetof(FlashPartDescriptor, BlockUnit) == 85);
static_assert(sizeof(FlashPartDescriptor) == 91);

// Slots of SpiCommandData::Instructions (command table bytes 4 to 15).
inline constexpr UINTN kInstructionErase = 2;

// Device kinds.
inline constexpr UINT8 kFlashKindJedecParallel = 0;
inline constexpr UINT8 kFlashKindIntelParallel = 1;
inline constexpr UINT8 kFlashKindSpi = 3;

// SpiCommandData::Flags.
inline constexpr UINT32 kSpiFlagReadIdModeShift = 4;
inline constexpr UINT32 kSpiFlagReadIdModeMask = 0x7u << kSpiFlagReadIdModeShift;
inline constexpr UINT32 kSpiFlagVolatileStatusWrite = 1u << 3;
inline constexpr UINT32 kSpiFlagNoWriteEnableForStatus = 1u << 10;

inline constexpr UINTN kSpiRegionTableSlots = 18;  // 17 entries and the 0xFF end byte fit
inline constexpr UINTN kSpiRegionCount = 17;

// The driver's view of the SPI flash controller.
struct SpiControllerState {
  UINT64 WindowBase;  // the memory window onto the flash (registered for runtime)
  UINT64 WindowSize;
  UINT64 RegisterBase;  // the controller's registers (registered for runtime)
  UINT8 ComponentCount;
  UINT32 BiosRegionStart;
  UINT32 FlashBase;
  SpiRegionEntry Regions[kSpiRegionTableSlots];  // ends with a 0xFF byte
  SpiFlashServiceProtocol* SpiService;           // its address is registered for runtime
  void* FlashService;
  EFI_EVENT ExitBootServicesEvent;
};
static_assert(sizeof(SpiControllerState::Regions) == 180);

// The candidate being probed and, once found, the chosen part.
struct FlashPartState {
  FlashDeviceRecord Record;
  UINT8 SpiCommandTable[40];       // command table of an SPI part
  UINT8 ParallelCommandTable[28];  // command table of a parallel part
  SpiCommandData SpiCommands;
  ParallelCommandData ParallelCommands;
  FlashPartDescriptor Descriptor;
  UINT32 Token;  // the candidate token chosen
};

// The flash part descriptor's size code for a part of Bytes bytes (0xFF: none).
UINT8 FlashSizeCode(UINT64 Bytes);
