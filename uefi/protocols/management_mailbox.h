// ManagementMailboxProtocol: an outside component that exchanges request/response
// messages with the platform's management controller. Only its first and ninth members
// are called; neither takes an interface pointer.
#pragma once

#include "uefi/status.h"

struct ManagementMailboxProtocol {
  static constexpr EFI_GUID kGuid = {0x3c7bc880, 0x41f8, 0x4869, {0xae, 0xfc, 0x87, 0x0a, 0x3e, 0xd2, 0x82, 0x99}};
  // Sends the RequestLength bytes at Buffer; the response overwrites them in place, at
  // most *ResponseLength bytes (in: capacity). Channel is always 0, the last two
  // arguments always the 8-bit values 0 and 9.
  EFI_STATUS(EFIAPI* SubmitRequest)
  (UINTN Channel, void* Buffer, UINT32 RequestLength, UINT32* ResponseLength, UINT8 Flags, UINT8 Target);
  void* Unused[7];
  // The mailbox may only be used when this succeeds and *State is 0.
  EFI_STATUS(EFIAPI* GetMailboxState)(UINT32* State);
};
static_assert(offsetof(ManagementMailboxProtocol, SubmitRequest) == 0);
static_assert(offsetof(ManagementMailboxProtocol, GetMailboxState) == 64);

inline constexpr EFI_GUID kManagementMailboxProtocolGuid = ManagementMailboxProtocol::kGuid;

inline constexpr UINTN kMailboxChannel = 0;
inline constexpr UINT8 kMailboxFlags = 0;
inline constexpr UINT8 kMailboxTarget = 9;
inline constexpr UINT32 kMailboxStateReady = 0;
