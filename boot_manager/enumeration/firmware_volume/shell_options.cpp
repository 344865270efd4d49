#include "boot_manager/enumeration/firmware_volume/shell_options.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/driver_state.h"
#include "boot_manager/enumeration/firmware_volume/shell_file.h"
#include "boot_manager/enumeration/naming/register_handle_option.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/load_option_record.h"
#include "boot_manager/load_options/option_variable_name.h"
#include "boot_manager/load_options/register_boot_option.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "support/hii/hii_strings.h"
#include "support/hii/library_strings.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/print/format.h"
#include "support/services.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/device_path_utilities.h"
#include "uefi/tables.h"

namespace {

// The handles of every firmware volume.
HandleBuffer LocateVolumes() {
  return HandleBuffer::Carrying<EFI_FIRMWARE_VOLUME2_PROTOCOL>(gSupportServices.BootServices);
}

const EFI_FIRMWARE_VOLUME2_PROTOCOL* VolumeOf(EFI_HANDLE Handle) {
  return HandleProtocol<EFI_FIRMWARE_VOLUME2_PROTOCOL>(gSupportServices.BootServices, Handle).Interface;
}

// Whether an option of BootOrder has exactly DevicePath as its path. Malformed records
// name nothing.
bool BootOrderNamesPath(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  UINTN pathSize = gDriverCore.DevicePathUtilities->GetDevicePathSize(DevicePath);
  UINTN orderSize = 0;
  PoolPtr<UINT16> order(static_cast<UINT16*>(ReadVariableToBuffer(u"BootOrder", &EFI_GLOBAL_VARIABLE, &orderSize)));
  if (!order) return false;
  for (UINTN i = 0; i < orderSize / sizeof(UINT16); ++i) {
    UINTN size = 0;
    PoolPtr<UINT8> record(static_cast<UINT8*>(ReadVariableToBuffer(BootOptionName(order.Get()[i]).Text,
                                                                   &EFI_GLOBAL_VARIABLE, &size)));
    LoadOptionView view = {};
    if (!record || !ReadLoadOption(record.Get(), size, &view)) continue;
    if (ValidDevicePathSize(view.FilePathList, view.FilePathListLength) == pathSize &&
        CompareBytes(view.FilePathList, DevicePath, pathSize) == 0)
      return true;
  }
  return false;
}

}  // namespace

EFI_STATUS BuildShellOptions() {
  const HandleBuffer volumes = LocateVolumes();
  if (EFI_ERROR(volumes.Status())) return volumes.Status();

  PoolPtr<CHAR16> shellName;
  UINTN found = 0;
  for (EFI_HANDLE handle : volumes) {
    const EFI_FIRMWARE_VOLUME2_PROTOCOL* volume = VolumeOf(handle);
    if (!VolumeHasFile(volume, &kShellFileGuid, nullptr)) continue;
    if (!shellName) {
      shellName.Reset(GetHiiString(boot_lib_string::InternalShell, nullptr));
      if (!shellName) break;
    }
    CHAR16 name[kShellNameCharacters] = {};
    if (found == 0) FormatToWideBuffer(name, sizeof(name), u"%s", shellName.Get());
    else FormatToWideBuffer(name, sizeof(name), u"%s %d", shellName.Get(), found);
    ++found;

    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> path(BuildFirmwareFilePath(handle, &kShellFileGuid));
    if (!path || BootOrderNamesPath(path.Get())) continue;
    UINT8 data[kShellOptionDataSize];
    UINT32 crc = 0;
    const EFI_STATUS status = ReadFileCrc32(volume, &kShellFileGuid, &crc);
    // Without the pages to read the file the option waits for the next pass: made with
    // the mark alone it would keep that data, and lose the CRC that finds the shell on
    // another volume, for good.
    if (status == EFI_OUT_OF_RESOURCES) continue;
    if (!EFI_ERROR(status)) {
      WriteShellOptionData(data, crc);
      // An option that cannot be registered is left out of this pass; the others go on.
      (void)RegisterBootOption(path.Get(), name, data, kShellOptionDataSize);
    } else {
      (void)RegisterBootOption(path.Get(), name, kFirmwareOptionMark, sizeof(kFirmwareOptionMark));
    }
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS RebuildShellOption(const CHAR16* Name, UINT32 Attributes, const CHAR16* Description,
                                            UINT32 Crc) {
  if (Name == nullptr || Description == nullptr) return EFI_INVALID_PARAMETER;
  const HandleBuffer volumes = LocateVolumes();
  EFI_STATUS result = EFI_NOT_FOUND;
  for (EFI_HANDLE handle : volumes) {
    UINT32 crc = 0;
    if (EFI_ERROR(ReadFileCrc32(VolumeOf(handle), &kShellFileGuid, &crc)) || crc != Crc) continue;
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> path(BuildFirmwareFilePath(handle, &kShellFileGuid));
    if (!path || BootOrderNamesPath(path.Get())) continue;
    UINT8 data[kShellOptionDataSize];
    WriteShellOptionData(data, Crc);
    result = WriteBootOption(Name, Attributes, path.Get(), Description, data, kShellOptionDataSize);
    if (!EFI_ERROR(result)) return result;
  }
  return result;
}
