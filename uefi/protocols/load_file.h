// EFI_LOAD_FILE_PROTOCOL: loads a file from a device that is not a file system (a
// network boot, or a driver's own entry point into its pages).
#pragma once

#include "uefi/device_path.h"
#include "uefi/status.h"

struct EFI_LOAD_FILE_PROTOCOL {
  static constexpr EFI_GUID kGuid = {0x56ec3091, 0x954c, 0x11d2, {0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
  EFI_STATUS(EFIAPI* LoadFile)
  (EFI_LOAD_FILE_PROTOCOL* This, EFI_DEVICE_PATH_PROTOCOL* FilePath, BOOLEAN BootPolicy, UINTN* BufferSize,
   void* Buffer);
};
static_assert(sizeof(EFI_LOAD_FILE_PROTOCOL) == 8);

inline constexpr EFI_GUID EFI_LOAD_FILE_PROTOCOL_GUID = EFI_LOAD_FILE_PROTOCOL::kGuid;
