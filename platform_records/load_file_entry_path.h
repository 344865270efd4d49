// The device path of the handle through which the platform's boot manager opens the
// driver's pages: a 24-byte hardware vendor node with the driver's GUID, then the end.
// The platform's boot options name it, so its bytes are fixed.
#pragma once

#include "uefi/device_path.h"

#pragma pack(push, 1)
struct LoadFileEntryDevicePath {
  EFI_DEVICE_PATH_PROTOCOL Vendor;
  EFI_GUID Guid;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
static_assert(sizeof(LoadFileEntryDevicePath) == 24);

inline constexpr EFI_GUID kLoadFileEntryGuid = {
    0x1c54c333, 0x24ff, 0x4506, {0xa9, 0xd6, 0x0a, 0x62, 0x4e, 0x09, 0xae, 0x7e}};
