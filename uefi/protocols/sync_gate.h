// SyncGateProtocol: an outside component that may forbid the platform setting
// synchronisation. Only its fourth member is called; the others are not used here.
#pragma once

#include "uefi/base_types.h"

struct SyncGateProtocol {
  static constexpr EFI_GUID kGuid = {0x82c169a4, 0xef7b, 0x4e43, {0x8c, 0xd9, 0x36, 0xc0, 0x7d, 0xe8, 0x26, 0xe0}};
  void* Unused[3];
  // No arguments; 1 means the synchronisation must not run.
  UINT8(EFIAPI* IsSyncBlocked)();
};
static_assert(offsetof(SyncGateProtocol, IsSyncBlocked) == 24);

inline constexpr EFI_GUID kSyncGateProtocolGuid = SyncGateProtocol::kGuid;

inline constexpr UINT8 kSyncGateBlocked = 1;
