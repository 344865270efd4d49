// The platform's SMM communication buffer service, an outside component: its first
// member hands out the shared communication buffer and its size (no interface pointer).
#pragma once

#include "uefi/status.h"

struct SmmCommunicationBufferProtocol {
  static constexpr EFI_GUID kGuid = {0x173f9091, 0x44b6, 0x43be, {0x9d, 0x65, 0x98, 0x94, 0x7b, 0xd9, 0xb9, 0xd7}};
  EFI_STATUS(EFIAPI* GetBuffer)(void** Buffer, UINTN* BufferSize);
};

inline constexpr EFI_GUID kSmmCommunicationBufferProtocolGuid = SmmCommunicationBufferProtocol::kGuid;
