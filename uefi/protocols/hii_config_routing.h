// EFI_HII_CONFIG_ROUTING_PROTOCOL: routes configuration strings between the forms
// browser and the drivers' configuration access protocols, and converts them to and
// from binary blocks.
#pragma once

#include "uefi/device_path.h"
#include "uefi/status.h"

struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  static constexpr EFI_GUID kGuid = {0x587e72d7, 0xcc50, 0x4f79, {0x82, 0x09, 0xca, 0x29, 0x1f, 0xc1, 0xa1, 0x0f}};
  EFI_STATUS(EFIAPI* ExtractConfig)
  (const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, const CHAR16* Request, CHAR16** Progress, CHAR16** Results);
  EFI_STATUS(EFIAPI* ExportConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, CHAR16** Results);
  EFI_STATUS(EFIAPI* RouteConfig)
  (const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, const CHAR16* Configuration, CHAR16** Progress);
  EFI_STATUS(EFIAPI* BlockToConfig)
  (const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, const CHAR16* ConfigRequest, const UINT8* Block, UINTN BlockSize,
   CHAR16** Config, CHAR16** Progress);
  EFI_STATUS(EFIAPI* ConfigToBlock)
  (const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, const CHAR16* ConfigResp, UINT8* Block, UINTN* BlockSize,
   CHAR16** Progress);
  EFI_STATUS(EFIAPI* GetAltConfig)
  (const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, const CHAR16* ConfigResp, const EFI_GUID* Guid, const CHAR16* Name,
   const EFI_DEVICE_PATH_PROTOCOL* DevicePath, const UINT16* AltCfgId, CHAR16** AltCfgResp);
};
static_assert(offsetof(EFI_HII_CONFIG_ROUTING_PROTOCOL, ConfigToBlock) == 32);
static_assert(sizeof(EFI_HII_CONFIG_ROUTING_PROTOCOL) == 48);

inline constexpr EFI_GUID EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID = EFI_HII_CONFIG_ROUTING_PROTOCOL::kGuid;
