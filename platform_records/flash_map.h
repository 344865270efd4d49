// The flash map: a table that names the regions of the boot flash by type GUID. The
// platform builds it and other drivers publish copies of it, so its layout is fixed.
#pragma once

#include "uefi/status.h"

#pragma pack(push, 1)
struct FlashMapHeader {
  UINT8 Signature[4];  // "QFDM"
  UINT32 TotalSize;
  UINT32 FirstEntryOffset;
  UINT32 EntrySize;
  UINT8 Reserved[4];
  UINT64 FlashBase;
};

struct FlashMapEntry {
  EFI_GUID Type;
  UINT8 Id[16];
  UINT64 Offset;  // from the flash base
  UINT64 Size;
  UINT32 Attributes;
};
#pragma pack(pop)
static_assert(sizeof(FlashMapHeader) == 28);
static_assert(offsetof(FlashMapHeader, FlashBase) == 20);
static_assert(sizeof(FlashMapEntry) == 52);
static_assert(offsetof(FlashMapEntry, Offset) == 32);
static_assert(offsetof(FlashMapEntry, Attributes) == 48);

inline constexpr UINT8 kFlashMapSignature[4] = {'Q', 'F', 'D', 'M'};
// Entries with this attribute bit are skipped by every lookup.
inline constexpr UINT32 kFlashMapEntryHidden = 0x02;

// Region types.
inline constexpr EFI_GUID kFlashRegionById = {
    0xd9ddaca2, 0x0816, 0x48f3, {0xad, 0xed, 0x6b, 0x71, 0x65, 0x6b, 0x24, 0x8a}};
inline constexpr EFI_GUID kFlashRegionVariableStore = {
    0x773c5374, 0x81d1, 0x4d43, {0xb2, 0x93, 0xf3, 0xd7, 0x4f, 0x18, 0x1d, 0x6b}};
inline constexpr EFI_GUID kFlashRegionBuildInfo = {
    0x32415dfc, 0xd106, 0x48c7, {0x9e, 0xb5, 0x80, 0x6c, 0x11, 0x4d, 0xd1, 0x07}};

// Where the map is published and found.
inline constexpr EFI_GUID kFlashMapCopyProtocolGuid = {
    0xf50b7d57, 0x5c33, 0x40bd, {0x89, 0x32, 0xcb, 0x5e, 0xe5, 0xd5, 0xf0, 0x5f}};
inline constexpr EFI_GUID kFlashMapHobGuid = {
    0x77f7a464, 0x7409, 0x4a19, {0x8a, 0xae, 0x3f, 0x36, 0xa2, 0x02, 0x8b, 0x93}};
inline constexpr EFI_GUID kRecoveryFlashMapHobGuid = {
    0xcfae18a2, 0x35e1, 0x4ff1, {0x8f, 0x98, 0xeb, 0x84, 0xcd, 0x70, 0xff, 0xb0}};
inline constexpr EFI_GUID kPlatformPcdTokenSpace = {
    0xc51f1883, 0xdf00, 0x4f6a, {0x08, 0xa0, 0x36, 0x9f, 0x60, 0x98, 0xfd, 0xaf}};
inline constexpr UINTN kRecoveryFlashMapPcdToken = 0x30000017;

// Build information texts (8-bit, at fixed offsets of the build information region).
enum class BuildInfoKind : UINTN { FirmwareVersion = 2, BoardId = 3, CoreVersion = 4 };
