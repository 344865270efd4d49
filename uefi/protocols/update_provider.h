// The platform's device firmware update provider: names the device it updates and runs
// the whole update, reporting the percentage done through a callback. Neither member
// takes the interface as an argument.
#pragma once

#include "uefi/base_types.h"
#include "uefi/status.h"

// Size of the buffer GetDeviceName fills: 39 UTF-16 characters and a terminator.
inline constexpr UINTN kUpdateDeviceNameBytes = 80;

using UPDATE_PROGRESS_CALLBACK = EFI_STATUS(EFIAPI*)(UINT32 Percent);

struct UpdateProviderProtocol {
  static constexpr EFI_GUID kGuid = {0x0b98b89b, 0xf743, 0x47f8, {0x87, 0xde, 0xea, 0x88, 0x55, 0x5e, 0xf2, 0xe8}};
  EFI_STATUS(EFIAPI* GetDeviceName)(CHAR16* Buffer);
  EFI_STATUS(EFIAPI* StartUpdate)(UPDATE_PROGRESS_CALLBACK ProgressCallback);
};
static_assert(offsetof(UpdateProviderProtocol, StartUpdate) == 8);
static_assert(sizeof(UpdateProviderProtocol) == 16);

inline constexpr EFI_GUID UPDATE_PROVIDER_PROTOCOL_GUID = UpdateProviderProtocol::kGuid;
