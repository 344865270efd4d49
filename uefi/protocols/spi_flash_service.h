// The platform's flash service protocols: outside components that own the boot flash.
// Of the SPI flash service only the fifth and sixth members are called (reading the part's
// SFDP tables and its identification); the flash service protocol is located and kept
// for the platform but not called.
#pragma once

#include "uefi/status.h"

struct SpiFlashServiceProtocol;

// Reads Length bytes of the part's SFDP space from Address (the first argument after
// the interface is the component, always 0 here).
typedef EFI_STATUS(EFIAPI* SPI_FLASH_READ_SFDP)(SpiFlashServiceProtocol* This, UINTN Component, UINT32 Address,
                                                UINTN Length, void* Buffer);
// Reads the part's identification in the given read-ID mode (0: the JEDEC ID, its bytes
// in the order the part sends them, first byte lowest).
typedef EFI_STATUS(EFIAPI* SPI_FLASH_READ_ID)(SpiFlashServiceProtocol* This, UINTN Component, UINTN ReadIdMode,
                                              UINT32* Id);

struct SpiFlashServiceProtocol {
  static constexpr EFI_GUID kGuid = {0x00c7d289, 0x1347, 0x4de0, {0xbf, 0x42, 0x0e, 0x26, 0x9d, 0x0e, 0xf3, 0x4a}};
  void* Reserved[4];
  SPI_FLASH_READ_SFDP ReadSfdp;
  SPI_FLASH_READ_ID ReadId;
};
static_assert(offsetof(SpiFlashServiceProtocol, ReadSfdp) == 32);
static_assert(offsetof(SpiFlashServiceProtocol, ReadId) == 40);

inline constexpr EFI_GUID kSpiFlashServiceProtocolGuid = SpiFlashServiceProtocol::kGuid;
inline constexpr EFI_GUID kFlashServiceProtocolGuid = {
    0xbd99c1da, 0x24d9, 0x4c8d, {0x94, 0x78, 0xe6, 0x8c, 0x50, 0xd8, 0x39, 0xe1}};
