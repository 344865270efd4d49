// The storage port test shared by validation and file-system discovery: a path that
// reaches a SATA or ATAPI port the platform's feature data marks blocked is not booted.
#pragma once

#include "uefi/device_path.h"
#include "uefi/status.h"

inline constexpr UINT16 kNoStoragePort = 0xFFFF;

// EFI_SUCCESS when the path is blocked, EFI_NOT_FOUND when it is not. Without the
// platform services or a storage port map every path counts as blocked; without the
// feature data the lookup status is returned (not blocked).
[[nodiscard]] EFI_STATUS StoragePortBlocked(const EFI_DEVICE_PATH_PROTOCOL* DevicePath);
