// The calls of the enumeration into the naming, network and firmware-volume code.
#include "boot_manager/enumeration/discovery/platform_passes.h"
#include "boot_manager/enumeration/discovery/volume_option.h"
#include "boot_manager/enumeration/validation/device_rules.h"

#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/enumeration/firmware_volume/shell_file.h"
#include "boot_manager/enumeration/firmware_volume/shell_options.h"
#include "boot_manager/enumeration/naming/device_name_table.h"
#include "boot_manager/enumeration/naming/name_volume_option.h"
#include "boot_manager/enumeration/network/network_options.h"
#include "boot_manager/enumeration/network/network_policy.h"
#include "boot_manager/enumeration/option_record.h"
#include "boot_manager/load_options/option_variable_name.h"

namespace {

constexpr UINTN kShellOptionCrcOffset = 2;

}  // namespace

bool NetworkPolicyAdmits(const UINT8* SetupCopy, const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  return NetworkOptionAllowed(SetupCopy, DevicePath);
}

bool FirmwareFilePresent(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) { return ShellFileExists(DevicePath); }

bool RebuildFirmwareFileOption(UINT16 Number, const LoadOptionView& Option) {
  if (Option.OptionalDataSize != kShellOptionDataSize) return false;
  PoolPtr<CHAR16> description(DuplicateOptionDescription(Option));
  if (!description) return false;
  UINT32 crc = ReadLe32(Option.OptionalData + kShellOptionCrcOffset);
  return !EFI_ERROR(RebuildShellOption(BootOptionName(Number).Text, Option.Attributes, description.Get(), crc));
}

bool DescriptionsBeginWithSameDeviceName(const LoadOptionView& A, const LoadOptionView& B) {
  return DescriptionsShareDeviceName(A.Description, A.DescriptionBytes, B.Description, B.DescriptionBytes);
}

void BuildNetworkBootOptions() { BuildNetworkOptions(); }

void BuildFirmwareVolumeApplicationOptions() { BuildShellOptions(); }

void ClearVolumeNameCounters() { ClearDeviceNameCounters(); }

EFI_STATUS RegisterWholeVolumeOption(EFI_HANDLE Handle) { return NameVolumeOption(Handle); }
