// The table that names whole-volume options after their device class, with the number
// of names each row handed out in the current file-system pass, and the vendor device
// kinds whose names the platform can ask for instead.
#pragma once

#include <array>

#include "uefi/base_types.h"
#include "uefi/hii/packages.h"
#include "uefi/status.h"

// Media kinds of a handle, as the rows' masks test them.
inline constexpr UINT32 kMediaKindNoBlockIo = 0;
inline constexpr UINT32 kMediaKindRemovable = 1;
inline constexpr UINT32 kMediaKindFixed = 2;
inline constexpr UINT32 kMediaMaskAny = 0xFFFFFFFF;

struct DeviceNameRow {
  UINT16 DeviceType;       // BootDeviceType
  EFI_STRING_ID StringId;  // "BootLib" string
  UINT32 RemovableMask;    // a media kind K applies when (K & mask) == K
};

inline constexpr UINTN kDeviceNameRowCount = 11;

inline constexpr std::array<DeviceNameRow, kDeviceNameRowCount> kDeviceNameTable = {{
    {0x201, 0x0D, kMediaMaskAny},  // "EFI Floppy"
    {0x312, 0x0E, kMediaMaskAny},  // "EFI DVD/CDROM"
    {0x301, 0x0E, kMediaMaskAny},
    {0x402, 0x0E, kMediaMaskAny},
    {0x305, 0x10, kMediaMaskAny},        // "EFI USB Device"
    {0x302, 0x11, kMediaMaskAny},        // "EFI SCSI Device"
    {0x313, 0x12, kMediaMaskAny},        // "EFI ISCSI Device"
    {0x3FF, 0x15, kMediaMaskAny},        // "EFI Misc Device"
    {0x401, 0x0F, kMediaMaskAny},        // "EFI Hard Drive"
    {0x105, 0x14, kMediaKindFixed},      // "EFI Embedded MMC Device"
    {0x105, 0x13, kMediaKindRemovable},  // "EFI SD/MMC Card"
}};

// The names handed out per row since the counters were last cleared.
struct NamingState {
  UINT64 UseCounters[kDeviceNameRowCount];
};

extern constinit NamingState gNaming;

// Zero every row's counter (the start of each file-system pass).
void ClearDeviceNameCounters();
// Back to the state at load (tests).
void ResetNamingState();

// The next name for a device of DeviceType and MediaKind in the current language:
// the first row that applies and whose string can be fetched gives its text, followed
// by " <n>" from its second use on; the row's counter counts the use. Name holds
// NameCharacters characters, terminator included. EFI_NOT_FOUND (Name empty) when no row
// serves; EFI_OUT_OF_RESOURCES (Name empty, no use counted) when the text of the row
// that applies could not be fetched for want of pool.
[[nodiscard]] EFI_STATUS NextDeviceName(UINT16 DeviceType, UINT32 MediaKind, CHAR16* Name, UINTN NameCharacters);

// Whether both descriptions begin with the same device name of the table (rows in
// order, texts in the current language). The descriptions are Bytes long at most and
// may be unaligned (they come from option records).
bool DescriptionsShareDeviceName(const void* First, UINTN FirstBytes, const void* Second, UINTN SecondBytes);
