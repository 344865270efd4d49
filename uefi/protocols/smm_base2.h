// EFI_SMM_BASE2_PROTOCOL (PI): tells a driver whether it runs inside SMM and where the
// SMM system table is.
#pragma once

#include "uefi/status.h"

struct EFI_SMM_SYSTEM_TABLE2;

struct EFI_SMM_BASE2_PROTOCOL {
  static constexpr EFI_GUID kGuid = {0xf4ccbfb7, 0xf6e0, 0x47fd, {0x9d, 0xd4, 0x10, 0xa8, 0xf1, 0x50, 0xc1, 0x91}};
  EFI_STATUS(EFIAPI* InSmm)(const EFI_SMM_BASE2_PROTOCOL* This, BOOLEAN* InSmram);
  EFI_STATUS(EFIAPI* GetSmstLocation)(const EFI_SMM_BASE2_PROTOCOL* This, EFI_SMM_SYSTEM_TABLE2** Smst);
};
static_assert(sizeof(EFI_SMM_BASE2_PROTOCOL) == 16);

inline constexpr EFI_GUID EFI_SMM_BASE2_PROTOCOL_GUID = EFI_SMM_BASE2_PROTOCOL::kGuid;
