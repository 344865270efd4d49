// EFI_LEGACY_BIOS_PROTOCOL: present when the platform can boot legacy (BBS) devices.
// The boot maintenance pages call only GetBbsInfo, for the BBS table and the IDE
// channels' HDD information; the other members keep their places in the record.
#pragma once

#include <cstddef>

#include "uefi/base_types.h"
#include "uefi/legacy_boot_records.h"
#include "uefi/status.h"

struct EFI_LEGACY_BIOS_PROTOCOL;

// A member this system never calls; its real argument list is not spelled out here.
using EFI_LEGACY_BIOS_UNCALLED = EFI_STATUS(EFIAPI*)(EFI_LEGACY_BIOS_PROTOCOL* This);

// The legacy BIOS's HDD information (one record per IDE channel) and BBS table; both
// stay owned by the legacy BIOS.
using EFI_LEGACY_BIOS_GET_BBS_INFO = EFI_STATUS(EFIAPI*)(EFI_LEGACY_BIOS_PROTOCOL* This, UINT16* HddCount,
                                                         HddInfoRecord** HddInfo, UINT16* BbsCount,
                                                         BbsTableEntry** BbsTable);

struct EFI_LEGACY_BIOS_PROTOCOL {
  static constexpr EFI_GUID kGuid = {0xdb9a1e3d, 0x45cb, 0x4abb, {0x85, 0x3b, 0xe5, 0x38, 0x7f, 0xdb, 0x2e, 0x2d}};
  EFI_LEGACY_BIOS_UNCALLED Int86;
  EFI_LEGACY_BIOS_UNCALLED FarCall86;
  EFI_LEGACY_BIOS_UNCALLED CheckPciRom;
  EFI_LEGACY_BIOS_UNCALLED InstallPciRom;
  EFI_LEGACY_BIOS_UNCALLED LegacyBoot;
  EFI_LEGACY_BIOS_UNCALLED UpdateKeyboardLedStatus;
  EFI_LEGACY_BIOS_GET_BBS_INFO GetBbsInfo;
  EFI_LEGACY_BIOS_UNCALLED ShadowAllLegacyOproms;
  EFI_LEGACY_BIOS_UNCALLED PrepareToBootEfi;
  EFI_LEGACY_BIOS_UNCALLED GetLegacyRegion;
  EFI_LEGACY_BIOS_UNCALLED CopyLegacyRegion;
  EFI_LEGACY_BIOS_UNCALLED BootUnconventionalDevice;
};
static_assert(offsetof(EFI_LEGACY_BIOS_PROTOCOL, GetBbsInfo) == 48);
static_assert(sizeof(EFI_LEGACY_BIOS_PROTOCOL) == 96);

inline constexpr EFI_GUID EFI_LEGACY_BIOS_PROTOCOL_GUID = EFI_LEGACY_BIOS_PROTOCOL::kGuid;
