// Library initialisation steps for the boot flash's SPI controller: its layout read
// from the flash descriptor and the controller's registers (component densities, flash
// base, regions and access rights), the flash window made a runtime range, and the
// lookups of the platform's flash service protocols.
#pragma once

#include "uefi/status.h"
#include "uefi/tables.h"

// The controller's PCI configuration register 0x10 (bus 0, device 31, function 5) in
// the enhanced configuration window.
inline constexpr UINT64 kSpiControllerBarAddress = 0xC0000000 + (31u << 15) + (5u << 12) + 0x10;
static_assert(kSpiControllerBarAddress == 0xC00FD010);

// Controller registers (offsets from the register base).
inline constexpr UINT64 kSpiRegionAccess = 0x50;       // 16 bits: read rights 0-7, write rights 8-15
inline constexpr UINT64 kSpiBiosRegion = 0x58;         // bits 0-14: BIOS region base >> 12
inline constexpr UINT64 kSpiDescriptorControl = 0xB4;  // section (bits 12-13) and index (bits 2-11)
inline constexpr UINT64 kSpiDescriptorData = 0xB8;

// Descriptor sections.
inline constexpr UINT32 kDescriptorMap = 0;
inline constexpr UINT32 kDescriptorComponents = 1;
inline constexpr UINT32 kDescriptorRegions = 2;

inline constexpr UINT64 kFlashWindowBase = 0xFF680000;
inline constexpr UINT64 kFlashWindowSize = 0x980000;

// Where the flash base goes.
inline constexpr EFI_GUID kFlashBasePcdTokenSpace = {
    0xffd4675e, 0xff47, 0x46d9, {0xac, 0x24, 0x8b, 0x33, 0x1f, 0x93, 0x77, 0x37}};
inline constexpr UINTN kFlashBasePcdToken = 0x101026;

// Step 11: reads the controller's layout and publishes the flash base.
[[nodiscard]] EFI_STATUS SetUpSpiController();
// Step 14: locates the flash service protocols not located yet (outside SMM only).
void LocateFlashServices();
// Teardown of what SetUpSpiController registered and created.
void TearDownSpiController();
