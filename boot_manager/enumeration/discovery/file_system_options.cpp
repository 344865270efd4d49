#include "boot_manager/enumeration/discovery/file_system_options.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/discovery/boot_device_type.h"
#include "boot_manager/enumeration/discovery/loader_options.h"
#include "boot_manager/enumeration/discovery/option_deletion.h"
#include "boot_manager/enumeration/discovery/signed_usb_media.h"
#include "boot_manager/enumeration/discovery/volume_option.h"
#include "boot_manager/enumeration/platform_services.h"
#include "boot_manager/enumeration/platform_setup.h"
#include "boot_manager/enumeration/validation/device_rules.h"
#include "boot_manager/enumeration/validation/option_rom_storage.h"
#include "boot_manager/enumeration/validation/storage_port.h"
#include "boot_manager/load_options/file_by_device_path.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/platform_services.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

constexpr UINT8 kSetupCdRomBootAllowed = 1;
constexpr UINTN kToolsLabelCharacters = 8;
// A small allocation that tells whether pool is short right now.
constexpr UINTN kMemoryProbeBytes = 256;

// Decision trace rules of the deletions this pass makes.
constexpr CHAR8 kRuleLoadersReplaceVolume[] = "deleted: the disk's listed loaders replace its volume option";
constexpr CHAR8 kRuleSignedUsbMedia[] = "deleted: signed USB default loader while a USB class option exists";

enum class ToolsTest { NotTools, Tools, Unreadable };

// The volume label of Handle's file system begins with the tools prefix.
ToolsTest ReadToolsLabel(EFI_HANDLE Handle) {
  auto* fileSystem = HandleProtocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(gSupportServices.BootServices, Handle).Interface;
  if (fileSystem == nullptr) return ToolsTest::Unreadable;
  EFI_FILE_PROTOCOL* root = nullptr;
  if (EFI_ERROR(fileSystem->OpenVolume(fileSystem, &root)) || root == nullptr) return ToolsTest::Unreadable;
  UINTN size = 0;
  EFI_STATUS status = root->GetInfo(root, &EFI_FILE_SYSTEM_INFO_ID, &size, nullptr);
  PoolPtr<UINT8> info;
  if (status == EFI_BUFFER_TOO_SMALL && size != 0) {
    info.Reset(static_cast<UINT8*>(PoolAllocZeroed(size)));
    status = info ? root->GetInfo(root, &EFI_FILE_SYSTEM_INFO_ID, &size, info.Get()) : EFI_OUT_OF_RESOURCES;
  } else {
    status = EFI_DEVICE_ERROR;
  }
  root->Close(root);
  if (EFI_ERROR(status)) return ToolsTest::Unreadable;
  // The label is read only within the bytes the volume returned.
  if (size < SIZE_OF_EFI_FILE_SYSTEM_INFO + kToolsLabelCharacters * sizeof(CHAR16)) return ToolsTest::NotTools;
  const UINT8* label = info.Get() + SIZE_OF_EFI_FILE_SYSTEM_INFO;
  return CompareBytes(label, kToolsVolumeLabelPrefix, kToolsLabelCharacters * sizeof(CHAR16)) == 0
             ? ToolsTest::Tools
             : ToolsTest::NotTools;
}

bool HasBlockIo(EFI_HANDLE Handle) {
  return HandleProtocol<EFI_BLOCK_IO_PROTOCOL>(gSupportServices.BootServices, Handle).Succeeded();
}

enum class DefaultLoader { Present, Absent, Unknown };

// Whether "\EFI\BOOT\BOOTX64.EFI" is on the volume. Absent only when the file system
// says so and memory is not short: a failed allocation must not cost a valid option.
DefaultLoader FindDefaultLoader(EFI_HANDLE Handle) {
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> path(BuildFileDevicePath(Handle, kDefaultLoaderPath));
  if (!path) return DefaultLoader::Unknown;
  EFI_FILE_PROTOCOL* file = nullptr;
  EFI_STATUS status = OpenFileByDevicePath(path.Get(), &file);
  if (!EFI_ERROR(status)) {
    file->Close(file);
    return DefaultLoader::Present;
  }
  if (status != EFI_NOT_FOUND) return DefaultLoader::Unknown;
  PoolPtr<UINT8> probe(static_cast<UINT8*>(PoolAlloc(kMemoryProbeBytes)));
  return probe ? DefaultLoader::Absent : DefaultLoader::Unknown;
}

struct PassSettings {
  bool UsbClassSeen;
  bool IncludeUsb;
  bool ToolsMode;
  SetupVariableView Setup;
  const OptionRomStorageList* Roms;
};

// Whether the pass leaves the volume (and its options) alone.
bool Skipped(const EFI_DEVICE_PATH_PROTOCOL* Path, const PassSettings& Settings) {
  if (PassesThroughListedController(*Settings.Roms, Path)) return true;
  if (!Settings.IncludeUsb && PathHasUsb(Path)) return true;
  if (Settings.Setup.Present() && Settings.Setup.Read(setup_field::CdRomBoot) != kSetupCdRomBootAllowed &&
      PathHasCdRom(Path)) {
    return true;
  }
  return StoragePortBlocked(Path) == EFI_SUCCESS;
}

void ExamineVolume(EFI_HANDLE Handle, const PassSettings& Settings) {
  const EFI_DEVICE_PATH_PROTOCOL* path = DevicePathFromHandle(Handle);
  if (path == nullptr || Skipped(path, Settings)) return;
  bool isTools = false;
  if (Settings.ToolsMode) {
    ToolsTest tools = ReadToolsLabel(Handle);
    if (tools == ToolsTest::Unreadable) return;
    isTools = tools == ToolsTest::Tools;
  }
  if (HasBlockIo(Handle) && LoaderExistsOnHandle(Handle, Settings.UsbClassSeen)) {
    CreateLoaderOptions(Handle);
    if (GetDiskKind(Handle) == DiskKind::Internal) DeleteOptionsForPath(path, kRuleLoadersReplaceVolume);
    if (Settings.UsbClassSeen && IsSignedUsbDefaultMedia(Handle)) DeleteOptionForHandle(Handle, kRuleSignedUsbMedia);
    return;
  }
  if (Settings.UsbClassSeen && IsSignedUsbDefaultMedia(Handle)) {
    DeleteOptionForHandle(Handle, kRuleSignedUsbMedia);
    return;
  }
  switch (FindDefaultLoader(Handle)) {
    case DefaultLoader::Absent: DeleteOptionForHandle(Handle, "deleted: default loader file missing"); return;
    case DefaultLoader::Unknown: return;
    case DefaultLoader::Present: break;
  }
  if (isTools && GetDiskKind(Handle) == DiskKind::Internal) {
    DeleteOptionForHandle(Handle, "deleted: tools volume on an internal disk");
    return;
  }
  RegisterWholeVolumeOption(Handle);
}

}  // namespace

EFI_STATUS EnumerateFileSystemOptions(bool UsbClassSeen, bool IncludeUsb) {
  ClearVolumeNameCounters();
  const HandleBuffer handles = HandleBuffer::Carrying<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(gSupportServices.BootServices);
  if (EFI_ERROR(handles.Status())) return handles.Status();

  OptionRomStorageList roms;
  BuildOptionRomStorageList(&roms);
  PoolPtr<UINT8> setup;
  UINTN setupSize = 0;
  UINT8* setupBytes = nullptr;
  if (!EFI_ERROR(ReadSetupVariable(&setupSize, &setupBytes))) setup.Reset(setupBytes);
  UINT8 bootMode = 0;
  PassSettings settings = {UsbClassSeen, IncludeUsb,
                           !EFI_ERROR(PlatformBootMode(&bootMode)) && bootMode == kPlatformBootModeTools,
                           SetupVariableView(std::span<const UINT8>(setup.Get(), setup ? setupSize : 0)), &roms};
  for (EFI_HANDLE handle : handles) ExamineVolume(handle, settings);
  return EFI_SUCCESS;
}
