// Boot#### variables: write, read the device paths of, and delete one option.
// Every write uses attributes 7 (non-volatile, boot-service and runtime access).
#pragma once

#include "uefi/device_path.h"
#include "uefi/status.h"

inline constexpr UINT32 kBootVariableAttributes = 0x00000007;

// Builds a record for DevicePath, stores Attributes in it and writes it under
// VariableName in the global namespace.
[[nodiscard]] EFI_STATUS WriteBootOption(const CHAR16* VariableName, UINT32 Attributes,
                                         const EFI_DEVICE_PATH_PROTOCOL* DevicePath, const CHAR16* Description,
                                         const void* OptionalData, UINT32 OptionalDataSize);

// A pool copy of the whole file path list of Boot####, or null (missing variable, a
// record whose description or list runs past its data, no memory).
EFI_DEVICE_PATH_PROTOCOL* GetBootOptionDevicePath(UINT16 Number);

// Deletes Boot#### and drops the first Number from the caller's list, if given (no
// order variable is written). Returns the status of the delete.
EFI_STATUS DeleteBootOption(UINT16 Number, UINT16* OrderList, UINTN* OrderSize);

// Writes one order list variable of the global namespace with attributes 7.
[[nodiscard]] EFI_STATUS WriteOrderVariable(const CHAR16* Name, const EFI_GUID* VendorGuid, const UINT16* List,
                                            UINTN SizeInBytes);
