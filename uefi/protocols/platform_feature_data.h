// PlatformFeatureDataProtocol: an outside data block of platform configuration flags,
// located by GUID. Only the bits below are read. The block is PlatformFeatureData's
// size; readers never look past it (a storage port beyond the port table is simply not
// blocked).
#pragma once

#include "uefi/base_types.h"

inline constexpr UINTN kPlatformFeaturePortTableOffset = 684;
inline constexpr UINTN kPlatformFeaturePortCount = 256;

#pragma pack(push, 1)
struct PlatformFeatureData {
  static constexpr EFI_GUID kGuid = {0x754f7701, 0x3c51, 0x4f73, {0x8f, 0xef, 0x31, 0x4f, 0xdf, 0xa6, 0xdc, 0x5b}};
  UINT8 Bytes[kPlatformFeaturePortTableOffset + kPlatformFeaturePortCount];
};
#pragma pack(pop)
static_assert(sizeof(PlatformFeatureData) == 940);

inline constexpr EFI_GUID kPlatformFeatureDataProtocolGuid = PlatformFeatureData::kGuid;

// One feature flag: a bit of a byte of the block.
struct PlatformFeatureFlag {
  UINT16 Byte;
  UINT8 Mask;
};

// Console resolution comes from the console resolution PCD.
inline constexpr PlatformFeatureFlag kFeatureConsoleResolutionFromPcd = {22, 0x04};
// Options and legacy devices are named after their vendor device kind.
inline constexpr PlatformFeatureFlag kFeatureVendorNaming = {24, 0x02};
// Storage ports are never blocked; legacy disk names keep the device name.
inline constexpr PlatformFeatureFlag kFeaturePortsNeverBlocked = {30, 0x02};
// The operating-system hand-over check consults K27SetupVariable.
inline constexpr PlatformFeatureFlag kFeatureHandOverConsultsK27 = {45, 0x40};
// The platform setting synchronisation (SettingSync) runs.
inline constexpr PlatformFeatureFlag kFeatureSettingSync = {53, 0x40};

// A storage port whose byte in the port table holds this value is blocked.
inline constexpr UINT8 kFeaturePortBlocked = 0x12;
