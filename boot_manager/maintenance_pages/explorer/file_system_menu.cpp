// BuildFileSystemMenu: the explorer's first list, every file system the machine has
// (but USB ones when Setup forbids booting from USB) and every load-file device but the
// driver's own.
#include "boot_manager/core/device_path.h"
#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/device_path_text/device_path_to_display_string.h"
#include "boot_manager/maintenance_pages/explorer/display_text.h"
#include "boot_manager/maintenance_pages/explorer/explorer.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "support/memory/pool.h"
#include "support/print/format.h"
#include "uefi/device_path_nodes.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/load_file.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

constexpr UINTN kSetupCopyBytes = 230;
constexpr UINTN kSetupUsbBootRestriction = 92;
constexpr UINTN kDisplayStringBytes = 480;
constexpr UINTN kFirstLabelBufferBytes = 200;

// Every handle with P; empty when there are none.
template <typename P>
HandleBuffer HandlesWith() {
  return HandleBuffer::Carrying<P>(gDriverCore.BootServices);
}

EFI_BLOCK_IO_PROTOCOL* BlockIoOf(EFI_HANDLE Handle) {
  return HandleProtocol<EFI_BLOCK_IO_PROTOCOL>(gDriverCore.BootServices, Handle).Interface;
}

// Reads block 0 of every removable medium, so that a medium changed since the last
// read is noticed by its driver.
[[nodiscard]] EFI_STATUS TouchRemovableMedia() {
  for (EFI_HANDLE handle : HandlesWith<EFI_BLOCK_IO_PROTOCOL>()) {
    EFI_BLOCK_IO_PROTOCOL* blockIo = BlockIoOf(handle);
    if (blockIo == nullptr || blockIo->Media == nullptr || !blockIo->Media->RemovableMedia) continue;
    UINTN size = blockIo->Media->BlockSize;
    PoolPtr<UINT8> block(static_cast<UINT8*>(PoolAlloc(size != 0 ? size : 1)));
    if (!block) return EFI_OUT_OF_RESOURCES;
    blockIo->ReadBlocks(blockIo, blockIo->Media->MediaId, 0, size, block.Get());
  }
  return EFI_SUCCESS;
}

// Setup's USB boot restriction; off when Setup cannot be read.
bool UsbBootRestricted() {
  UINT8 setup[kSetupCopyBytes];
  return !EFI_ERROR(ReadSetupCopy(setup)) && setup[kSetupUsbBootRestriction] != 0;
}

// The volume label information of Root, always terminated inside its buffer; null when
// it cannot be read.
CHAR16* ReadVolumeLabel(EFI_FILE_PROTOCOL* Root) {
  UINTN size = kFirstLabelBufferBytes;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Two spare zero characters keep the label terminated whatever the volume wrote.
    PoolPtr<CHAR16> label(static_cast<CHAR16*>(PoolAllocZeroed(size + 2 * sizeof(CHAR16))));
    if (!label) return nullptr;
    UINTN used = size;
    EFI_STATUS status = Root->GetInfo(Root, &EFI_FILE_SYSTEM_VOLUME_LABEL_ID, &used, label.Get());
    if (!EFI_ERROR(status)) return label.Release();
    if (status != EFI_BUFFER_TOO_SMALL || used <= size) return nullptr;
    size = used;
  }
  return nullptr;
}

// One entry per file system handle; false only when memory runs out.
bool AddFileSystem(EFI_HANDLE Handle, bool UsbRestricted, UINTN* Count) {
  EFI_DEVICE_PATH_PROTOCOL* path = DevicePathFromHandle(Handle);
  EFI_BLOCK_IO_PROTOCOL* blockIo = BlockIoOf(Handle);
  if (UsbRestricted && path != nullptr && FindDevicePathNode(path, MESSAGING_DEVICE_PATH, MSG_USB_DP) != nullptr)
    return true;

  MenuEntry* entry = CreateMenuEntry(kFileContextKind);
  if (entry == nullptr) return false;
  auto* file = static_cast<FileContext*>(entry->Context);
  file->Handle = Handle;
  file->IsRemovableMedia = blockIo != nullptr && blockIo->Media != nullptr && blockIo->Media->RemovableMedia ? 1 : 0;
  const auto fileSystem = HandleProtocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(gDriverCore.BootServices, Handle);
  if (!fileSystem.Succeeded()) {
    FreeMenuEntry(entry);
    return true;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* volume = fileSystem.Interface;
  if (EFI_ERROR(volume->OpenVolume(volume, &file->FileHandle)) || file->FileHandle == nullptr) {
    file->FileHandle = nullptr;
    FreeMenuEntry(entry);
    return true;
  }
  file->IsRoot = 1;
  file->IsDir = 1;
  file->IsLoadFile = 0;
  entry->HelpString = DevicePathToDisplayString(path);
  file->Info = reinterpret_cast<EFI_FILE_SYSTEM_INFO*>(ReadVolumeLabel(file->FileHandle));
  file->FileName = static_cast<CHAR16*>(PoolDuplicate(sizeof(u"\\"), u"\\"));
  file->DevicePath = file->FileName != nullptr ? BuildFileDevicePath(Handle, file->FileName) : nullptr;
  entry->DisplayString = static_cast<CHAR16*>(PoolAllocZeroed(kDisplayStringBytes));
  if (entry->HelpString == nullptr || file->FileName == nullptr || file->DevicePath == nullptr ||
      entry->DisplayString == nullptr) {
    FreeMenuEntry(entry);
    return false;
  }
  const CHAR16* label = file->Info == nullptr ? u"NO FILE SYSTEM INFO"
                        : reinterpret_cast<const CHAR16*>(file->Info)[0] == 0
                            ? u"NO VOLUME LABEL"
                            : reinterpret_cast<const CHAR16*>(file->Info);
  FormatToWideBuffer(entry->DisplayString, kDisplayStringBytes, u"%s, [%s]", label, entry->HelpString);
  MakePrintable(entry->DisplayString);
  entry->OptionNumber = *Count;
  AppendMenuEntry(&gFileSystemMenu, entry);
  ++*Count;
  return true;
}

// One entry per load-file device but those behind a hardware vendor node (the driver's
// own explorer handle is one); false only when memory runs out.
bool AddLoadFile(EFI_HANDLE Handle, UINTN* Count) {
  EFI_DEVICE_PATH_PROTOCOL* path = DevicePathFromHandle(Handle);
  if (path == nullptr || (path->Type == HARDWARE_DEVICE_PATH && path->SubType == HW_VENDOR_DP)) return true;
  MenuEntry* entry = CreateMenuEntry(kFileContextKind);
  if (entry == nullptr) return false;
  auto* file = static_cast<FileContext*>(entry->Context);
  file->Handle = Handle;
  file->IsRoot = 1;
  file->IsLoadFile = 1;
  file->DevicePath = path;
  file->FileName = DevicePathToDisplayString(path);
  entry->HelpString = DevicePathToDisplayString(path);
  entry->DisplayString = static_cast<CHAR16*>(PoolAllocZeroed(kDisplayStringBytes));
  if (file->FileName == nullptr || entry->HelpString == nullptr || entry->DisplayString == nullptr) {
    FreeMenuEntry(entry);
    return false;
  }
  FormatToWideBuffer(entry->DisplayString, kDisplayStringBytes, u"Load File [%s]", entry->HelpString);
  entry->OptionNumber = *Count;
  AppendMenuEntry(&gFileSystemMenu, entry);
  ++*Count;
  return true;
}

}  // namespace

EFI_STATUS BuildFileSystemMenu() {
  ListInitialize(&gFileSystemMenu.Head);
  gFileSystemMenu.Count = 0;
  EFI_STATUS status = TouchRemovableMedia();
  if (EFI_ERROR(status)) return status;

  UINTN count = 0;
  const bool usbRestricted = UsbBootRestricted();
  const HandleBuffer fileSystems = HandlesWith<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>();
  for (EFI_HANDLE handle : fileSystems) {
    if (!AddFileSystem(handle, usbRestricted, &count)) {
      gFileSystemMenu.Count = count;
      return EFI_OUT_OF_RESOURCES;
    }
  }
  const HandleBuffer loadFiles = HandlesWith<EFI_LOAD_FILE_PROTOCOL>();
  for (EFI_HANDLE handle : loadFiles) {
    if (!AddLoadFile(handle, &count)) {
      gFileSystemMenu.Count = count;
      return EFI_OUT_OF_RESOURCES;
    }
  }
  gFileSystemMenu.Count = count;
  return EFI_SUCCESS;
}
