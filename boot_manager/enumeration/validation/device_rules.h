// The device rules of the validation that the naming, network and firmware-volume code
// answers: whether the network policy admits an option, whether a firmware file an
// option names is still there, and the rebuild of a firmware application option from
// another volume.
#pragma once

#include "boot_manager/load_options/load_option_record.h"

// SetupCopy is the 230-byte copy of the "Setup" variable.
bool NetworkPolicyAdmits(const UINT8* SetupCopy, const EFI_DEVICE_PATH_PROTOCOL* DevicePath);
bool FirmwareFilePresent(const EFI_DEVICE_PATH_PROTOCOL* DevicePath);
// Rewrites Boot#### of Number (same attributes and description) for the same file on
// another volume when the option carries the file's CRC32 (6 bytes of optional data).
bool RebuildFirmwareFileOption(UINT16 Number, const LoadOptionView& Option);

// Whether both descriptions begin with the same device name of the naming table (rows in
// order, texts in the current language).
bool DescriptionsBeginWithSameDeviceName(const LoadOptionView& A, const LoadOptionView& B);
