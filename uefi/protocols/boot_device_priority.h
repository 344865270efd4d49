// BootDevicePriorityProtocol: the platform's boot device priority policy, an outside
// component located by GUID.
#pragma once

#include "uefi/device_path.h"
#include "uefi/status.h"

struct BootDevicePriorityProtocol {
  static constexpr EFI_GUID kGuid = {0x0e664c9f, 0x8d6a, 0x4763, {0x8f, 0xed, 0xcb, 0x61, 0xc3, 0x76, 0x23, 0x2d}};
  // Where a new option Number goes in an order list of Count entries.
  EFI_STATUS(EFIAPI* FindInsertPosition)
  (BootDevicePriorityProtocol* This, EFI_DEVICE_PATH_PROTOCOL* DevicePath, UINT16* Order, UINTN Reserved, UINTN Count,
   UINT16 Number, UINTN* Position);
  // The priority of an option (UserMade: not created by the firmware).
  EFI_STATUS(EFIAPI* GetPriority)
  (BootDevicePriorityProtocol* This, BOOLEAN UserMade, EFI_DEVICE_PATH_PROTOCOL* DevicePath, UINT32* Priority);
};
static_assert(offsetof(BootDevicePriorityProtocol, FindInsertPosition) == 0);
static_assert(offsetof(BootDevicePriorityProtocol, GetPriority) == 8);

inline constexpr EFI_GUID kBootDevicePriorityProtocolGuid = BootDevicePriorityProtocol::kGuid;
