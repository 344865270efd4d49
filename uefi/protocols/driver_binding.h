// Driver binding protocol: how ConnectController asks a driver whether it supports a
// controller and starts or stops it.
#pragma once

#include "uefi/tables.h"

// Declares the interface through which the firmware matches drivers to controllers.
// ConnectController calls Supported as a probe and calls Start only when that succeeds; Stop
// undoes Start. The structure is declared ahead of its definition because the function types take
// a pointer to it.
struct EFI_DRIVER_BINDING_PROTOCOL;

using EFI_DRIVER_BINDING_SUPPORTED = EFI_STATUS(EFIAPI*)(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE ControllerHandle,
                                                         EFI_DEVICE_PATH_PROTOCOL* RemainingDevicePath);
using EFI_DRIVER_BINDING_START = EFI_STATUS(EFIAPI*)(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE ControllerHandle,
                                                     EFI_DEVICE_PATH_PROTOCOL* RemainingDevicePath);
using EFI_DRIVER_BINDING_STOP = EFI_STATUS(EFIAPI*)(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE ControllerHandle,
                                                    UINTN NumberOfChildren, EFI_HANDLE* ChildHandleBuffer);

struct EFI_DRIVER_BINDING_PROTOCOL {
  static constexpr EFI_GUID kGuid = {0x18a031ab, 0xb443, 0x4d1a, {0xa5, 0xc0, 0x0c, 0x09, 0x26, 0x1e, 0x9f, 0x71}};
  EFI_DRIVER_BINDING_SUPPORTED Supported;
  EFI_DRIVER_BINDING_START Start;
  // Called with NumberOfChildren 0 to stop the controller itself, otherwise with the child handles
  // to be destroyed first.
  EFI_DRIVER_BINDING_STOP Stop;
  // Among otherwise equal candidates, drivers with a higher version are tried first. Four bytes of
  // padding follow.
  UINT32 Version;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DriverBindingHandle;
};
static_assert(offsetof(EFI_DRIVER_BINDING_PROTOCOL, Version) == 0x18);
static_assert(offsetof(EFI_DRIVER_BINDING_PROTOCOL, ImageHandle) == 0x20);
static_assert(sizeof(EFI_DRIVER_BINDING_PROTOCOL) == 0x30);

inline constexpr EFI_GUID EFI_DRIVER_BINDING_PROTOCOL_GUID = EFI_DRIVER_BINDING_PROTOCOL::kGuid;
