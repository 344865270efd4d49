// RuntimeAddressRegistrationProtocol: an outside component that fixes up registered
// driver variables (pointers or physical addresses) when the OS switches to virtual
// addressing. The third and fourth pointers of the interface are called, without an
// interface pointer, with the address of the variable.
#pragma once

#include "uefi/status.h"

struct RuntimeAddressRegistrationProtocol {
  static constexpr EFI_GUID kGuid = {0x1c2e4602, 0xe3ba, 0x4b07, {0xe3, 0xb8, 0x35, 0x55, 0xa5, 0x1c, 0x61, 0x3a}};
  void* Reserved[2];
  EFI_STATUS(EFIAPI* RegisterAddress)(UINT64 VariableAddress);
  EFI_STATUS(EFIAPI* UnregisterAddress)(UINT64 VariableAddress);
};
static_assert(offsetof(RuntimeAddressRegistrationProtocol, RegisterAddress) == 16);
static_assert(offsetof(RuntimeAddressRegistrationProtocol, UnregisterAddress) == 24);

inline constexpr EFI_GUID kRuntimeAddressRegistrationProtocolGuid = RuntimeAddressRegistrationProtocol::kGuid;
