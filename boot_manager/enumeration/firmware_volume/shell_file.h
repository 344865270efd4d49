// The built-in shell application as a file of a firmware volume: its file GUID, the
// device path of the file in a volume, the size query that tells whether a volume holds
// it, and the CRC32 of its contents that firmware-made shell options carry.
#pragma once

#include "uefi/device_path.h"
#include "uefi/protocols/firmware_volume2.h"
#include "uefi/status.h"

inline constexpr EFI_GUID kShellFileGuid = {
    0x7c04a583, 0x9e3e, 0x4f1c, {0xad, 0x65, 0xe0, 0x52, 0x68, 0xd0, 0xb4, 0xd1}};

// Optional data of a shell option: "RC" and the file's CRC32, little-endian.
inline constexpr UINTN kShellOptionDataSize = 6;

// Whether the volume answers a size query for the file: a zero-size caller buffer,
// which the volume answers with EFI_WARN_BUFFER_TOO_SMALL and the size.
bool VolumeHasFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* Volume, const EFI_GUID* FileGuid, UINTN* FileSize);

// The CRC32 of the whole file: its size asked first, the contents read into whole
// boot-services pages and freed again. EFI_ABORTED when the volume does not answer as
// expected (or memory runs out).
[[nodiscard]] EFI_STATUS ReadFileCrc32(const EFI_FIRMWARE_VOLUME2_PROTOCOL* Volume, const EFI_GUID* FileGuid,
                                       UINT32* Crc);

// The volume's device path followed by a firmware file node for FileGuid; new pool, or
// null when the volume has no device path or memory runs out.
EFI_DEVICE_PATH_PROTOCOL* BuildFirmwareFilePath(EFI_HANDLE VolumeHandle, const EFI_GUID* FileGuid);

// The optional data of a shell option: "RC", then Crc.
void WriteShellOptionData(UINT8 (&Data)[kShellOptionDataSize], UINT32 Crc);

// Whether DevicePath names a file of a firmware volume that the volume holds: the rest
// of the path after the volume must be a firmware file node.
BOOLEAN ShellFileExists(const EFI_DEVICE_PATH_PROTOCOL* DevicePath);
