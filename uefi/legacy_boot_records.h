// Records the platform's legacy BIOS hands out: the BIOS boot specification (BBS) table
// entry and the per-channel IDE information with its two ATA IDENTIFY blocks. Both keep
// the legacy BIOS's packed layouts.
#pragma once

#include <cstddef>

#include "uefi/base_types.h"

#pragma pack(push, 1)
struct BbsTableEntry {
  UINT16 BootPriority;  // kBbsIgnoreEntry: not a boot device
  UINT32 Bus;
  UINT32 Device;
  UINT32 Function;
  UINT8 Class;
  UINT8 SubClass;
  UINT16 MfgStringOffset;
  UINT16 MfgStringSegment;
  UINT16 DeviceType;
  UINT16 StatusFlags;
  UINT16 BootHandlerOffset;
  UINT16 BootHandlerSegment;
  UINT16 DescStringOffset;  // ASCII text at real-mode address segment * 16 + offset
  UINT16 DescStringSegment;
  UINT32 InitPerReserved;
  UINT32 AdditionalIrq13Handler;
  UINT32 AdditionalIrq18Handler;
  UINT32 AdditionalIrq19Handler;
  UINT32 AdditionalIrq40Handler;
  UINT8 AssignedDriveNumber;
  UINT32 AdditionalIrq41Handler;
  UINT32 AdditionalIrq46Handler;
  UINT32 Ibv1;
  UINT32 Ibv2;
};

inline constexpr UINTN kAtaIdentifySize = 512;

struct HddInfoRecord {
  UINT8 Header[21];
  UINT8 Master[kAtaIdentifySize];
  UINT8 Slave[kAtaIdentifySize];
};
#pragma pack(pop)
static_assert(sizeof(BbsTableEntry) == 69);
static_assert(offsetof(BbsTableEntry, DeviceType) == 20);
static_assert(offsetof(BbsTableEntry, StatusFlags) == 22);
static_assert(offsetof(BbsTableEntry, DescStringOffset) == 28);
static_assert(offsetof(BbsTableEntry, DescStringSegment) == 30);
static_assert(sizeof(HddInfoRecord) == 1045);
static_assert(offsetof(HddInfoRecord, Master) == 21);
static_assert(offsetof(HddInfoRecord, Slave) == 533);

// The legacy BIOS's HDD information array: one record per IDE channel, two devices each.
inline constexpr UINTN kHddInfoRecordCount = 8;

inline constexpr UINT16 kBbsIgnoreEntry = 0xFFFC;
// A slot of the BBS table that holds no device.
inline constexpr UINT16 kBbsEmptyEntry = 0xFFFF;

// BBS device types.
inline constexpr UINT16 kBbsTypeFloppy = 1;
inline constexpr UINT16 kBbsTypeHarddisk = 2;
inline constexpr UINT16 kBbsTypeCdrom = 3;
inline constexpr UINT16 kBbsTypePcmcia = 4;
inline constexpr UINT16 kBbsTypeUsb = 5;
inline constexpr UINT16 kBbsTypeEmbeddedNetwork = 6;
inline constexpr UINT16 kBbsTypeUsbHarddisk = 7;
inline constexpr UINT16 kBbsTypeUsbCdrom = 8;
inline constexpr UINT16 kBbsTypeBev = 0x80;

// The ATA IDENTIFY model text: 40 bytes at offset 54, the two bytes of each word swapped.
inline constexpr UINTN kAtaModelOffset = 54;
inline constexpr UINTN kAtaModelSize = 40;
