#include "boot_manager/core/device_path_usb_wwid.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/core/driver_state.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "support/strings/strings.h"
#include "uefi/device_path_nodes.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/device_path_utilities.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/protocols/usb_io.h"

namespace {

// The serial number must fit the node's 16-bit Length.
constexpr UINTN kMaxSerialCharacters = (0xFFFF - sizeof(USB_WWID_DEVICE_PATH)) / sizeof(CHAR16);

// Null while there is no shared state, so the public functions test the head before they walk the
// list.
ListEntry* CacheHead() {
  BootManagerSharedState* shared = gDriverCore.SharedState;
  return shared != nullptr ? &shared->UsbWwidCache : nullptr;
}

UsbWwidCacheEntry* EntryOf(ListEntry* Link) {
  return ListRecord<UsbWwidCacheEntry>(Link, offsetof(UsbWwidCacheEntry, Link));
}

// The serial number string in the first language of the device's table that has one.
// EFI_OUT_OF_RESOURCES when the device could not hand a string over for want of pool:
// a later language's string would name the device differently.
EFI_STATUS ReadSerialNumber(EFI_USB_IO_PROTOCOL* UsbIo, UINT8 SerialIndex, CHAR16** Serial) {
  UINT16* languages = nullptr;
  UINT16 tableBytes = 0;
  if (EFI_ERROR(UsbIo->UsbGetSupportedLanguages(UsbIo, &languages, &tableBytes)) || languages == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (UINTN i = 0; i < tableBytes / sizeof(UINT16); ++i) {
    *Serial = nullptr;
    EFI_STATUS status = UsbIo->UsbGetStringDescriptor(UsbIo, ReadLe16(&languages[i]), SerialIndex, Serial);
    if (status == EFI_OUT_OF_RESOURCES) return status;
    if (!EFI_ERROR(status) && *Serial != nullptr) return EFI_SUCCESS;
  }
  *Serial = nullptr;
  return EFI_NOT_FOUND;
}

bool SameBytes(const void* A, const void* B, UINTN Size) { return CompareBytes(A, B, Size) == 0; }

// The entry owns both paths, so they go before it. An entry already in the list must be unlinked
// first.
void FreeEntry(UsbWwidCacheEntry* Entry) {
  PoolFree(Entry->FullPath);
  PoolFree(Entry->WwidNode);
  PoolFree(Entry);
}

// Step 1 of the refresh: keep an entry only while some file system has exactly its path.
void PruneVanishedEntries(ListEntry* Head) {
  ListEntry* link = Head->ForwardLink;
  while (link != Head) {
    ListEntry* next = link->ForwardLink;
    UsbWwidCacheEntry* entry = EntryOf(link);
    EFI_DEVICE_PATH_PROTOCOL* remaining = entry->FullPath;
    EFI_HANDLE handle = nullptr;
    EFI_STATUS status =
        gSupportServices.BootServices->LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid, &remaining, &handle);
    if (EFI_ERROR(status) || remaining == nullptr || !IsDevicePathEndEntire(remaining)) {
      ListRemove(link);
      FreeEntry(entry);
    }
    link = next;
  }
}

bool IsCached(ListEntry* Head, const EFI_DEVICE_PATH_PROTOCOL* Path, UINTN PathSize) {
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL* utilities = gDriverCore.DevicePathUtilities;
  for (ListEntry* link = Head->ForwardLink; link != Head; link = link->ForwardLink) {
    const EFI_DEVICE_PATH_PROTOCOL* cached = EntryOf(link)->FullPath;
    // Equal sizes are required first, so the comparison stays within both paths.
    if (utilities->GetDevicePathSize(cached) == PathSize && SameBytes(cached, Path, PathSize)) return true;
  }
  return false;
}

// Step 2 of the refresh for one file system handle. EFI_OUT_OF_RESOURCES ends the scan.
[[nodiscard]] EFI_STATUS CacheFileSystem(ListEntry* Head, EFI_HANDLE FileSystem) {
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL* utilities = gDriverCore.DevicePathUtilities;
  EFI_DEVICE_PATH_PROTOCOL* path = DevicePathFromHandle(FileSystem);
  if (path == nullptr) return EFI_SUCCESS;
  EFI_DEVICE_PATH_PROTOCOL* remaining = path;
  EFI_HANDLE usbHandle = nullptr;
  if (EFI_ERROR(gSupportServices.BootServices->LocateDevicePath(&EFI_USB_IO_PROTOCOL::kGuid, &remaining, &usbHandle))) {
    return EFI_SUCCESS;
  }
  UINTN pathSize = utilities->GetDevicePathSize(path);
  if (IsCached(Head, path, pathSize)) return EFI_SUCCESS;

  EFI_DEVICE_PATH_PROTOCOL* node = nullptr;
  EFI_STATUS status = BuildUsbWwidNode(usbHandle, &node);
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> wwid(node);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status)) return EFI_SUCCESS;
  PoolPtr<UsbWwidCacheEntry> entry(static_cast<UsbWwidCacheEntry*>(PoolAllocZeroed(sizeof(UsbWwidCacheEntry))));
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> copy(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(PoolDuplicate(pathSize, path)));
  if (!entry || !copy) return EFI_OUT_OF_RESOURCES;

  entry->PrefixLength = DevicePathOffset(path, remaining);
  entry->FullPath = copy.Release();
  entry->WwidNode = wwid.Release();
  ListInsertTail(Head, &entry.Release()->Link);
  return EFI_SUCCESS;
}

// The first cached entry whose path, without its end node, begins FullPath.
UsbWwidCacheEntry* FindEntryByPrefix(ListEntry* Head, const EFI_DEVICE_PATH_PROTOCOL* FullPath, UINTN FullSize) {
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL* utilities = gDriverCore.DevicePathUtilities;
  for (ListEntry* link = Head->ForwardLink; link != Head; link = link->ForwardLink) {
    UsbWwidCacheEntry* entry = EntryOf(link);
    UINTN cachedSize = utilities->GetDevicePathSize(entry->FullPath);
    if (cachedSize < END_DEVICE_PATH_LENGTH) continue;
    // Without its end node the cached path can match a longer one: 80 cached bytes are compared as
    // 76, so a file path below that file system matches.
    UINTN prefix = cachedSize - END_DEVICE_PATH_LENGTH;
    // The check of PrefixLength keeps the caller's subtraction from the full size from wrapping
    // below zero.
    if (prefix <= FullSize && entry->PrefixLength <= FullSize && SameBytes(entry->FullPath, FullPath, prefix)) {
      return entry;
    }
  }
  return nullptr;
}

// Compares whole nodes: interface, vendor, product and serial number. Two partitions of one stick
// have equal nodes, and the first entry serves both, because the caller takes just the part of its
// path up to the USB interface.
UsbWwidCacheEntry* FindEntryByWwid(ListEntry* Head, const EFI_DEVICE_PATH_PROTOCOL* WwidNode) {
  UINT16 length = DevicePathNodeLength(WwidNode);
  for (ListEntry* link = Head->ForwardLink; link != Head; link = link->ForwardLink) {
    UsbWwidCacheEntry* entry = EntryOf(link);
    if (DevicePathNodeLength(entry->WwidNode) == length && SameBytes(entry->WwidNode, WwidNode, length)) {
      return entry;
    }
  }
  return nullptr;
}

// Two byte ranges joined into one new pool path.
EFI_DEVICE_PATH_PROTOCOL* JoinBytes(const void* First, UINTN FirstSize, const void* Second, UINTN SecondSize) {
  // No end node is added here, so the second range must bring one.
  auto* joined = static_cast<UINT8*>(PoolAlloc(FirstSize + SecondSize));
  if (joined == nullptr) return nullptr;
  CopyBytes(joined, First, FirstSize);
  CopyBytes(joined + FirstSize, Second, SecondSize);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(joined);
}

}  // namespace

EFI_STATUS BuildUsbWwidNode(EFI_HANDLE UsbIoHandle, EFI_DEVICE_PATH_PROTOCOL** Node) {
  *Node = nullptr;
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL* utilities = gDriverCore.DevicePathUtilities;
  if (utilities == nullptr) return EFI_NOT_READY;
  auto* usbIo = HandleProtocol<EFI_USB_IO_PROTOCOL>(gSupportServices.BootServices, UsbIoHandle).Interface;
  if (usbIo == nullptr) return EFI_NOT_FOUND;
  EFI_USB_INTERFACE_DESCRIPTOR interfaceDescriptor = {};
  EFI_USB_DEVICE_DESCRIPTOR deviceDescriptor = {};
  if (EFI_ERROR(usbIo->UsbGetInterfaceDescriptor(usbIo, &interfaceDescriptor)) ||
      EFI_ERROR(usbIo->UsbGetDeviceDescriptor(usbIo, &deviceDescriptor)) || deviceDescriptor.StrSerialNumber == 0) {
    return EFI_NOT_FOUND;
  }
  CHAR16* text = nullptr;
  EFI_STATUS status = ReadSerialNumber(usbIo, deviceDescriptor.StrSerialNumber, &text);
  PoolPtr<CHAR16> serial(text);
  if (EFI_ERROR(status)) return status;
  UINTN characters = WideLengthBounded(serial.Get(), kMaxSerialCharacters + 1);
  if (characters > kMaxSerialCharacters) return EFI_NOT_FOUND;

  UINT16 length = static_cast<UINT16>(sizeof(USB_WWID_DEVICE_PATH) + characters * sizeof(CHAR16));
  EFI_DEVICE_PATH_PROTOCOL* node = utilities->CreateDeviceNode(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, length);
  if (node == nullptr) return EFI_OUT_OF_RESOURCES;
  auto* wwid = reinterpret_cast<USB_WWID_DEVICE_PATH*>(node);
  wwid->InterfaceNumber = interfaceDescriptor.InterfaceNumber;
  wwid->VendorId = deviceDescriptor.IdVendor;
  wwid->ProductId = deviceDescriptor.IdProduct;
  CopyBytes(reinterpret_cast<UINT8*>(node) + sizeof(USB_WWID_DEVICE_PATH), serial.Get(), characters * sizeof(CHAR16));
  *Node = node;
  return EFI_SUCCESS;
}

EFI_STATUS RefreshUsbWwidCache() {
  ListEntry* head = CacheHead();
  if (head == nullptr || gDriverCore.DevicePathUtilities == nullptr) return EFI_NOT_READY;
  PruneVanishedEntries(head);

  const HandleBuffer handles = HandleBuffer::Carrying<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(gSupportServices.BootServices);
  if (EFI_ERROR(handles.Status())) return handles.Status();
  for (EFI_HANDLE handle : handles) {
    const EFI_STATUS status = CacheFileSystem(head, handle);
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ToUsbWwidShortForm(const EFI_DEVICE_PATH_PROTOCOL* FullPath, EFI_DEVICE_PATH_PROTOCOL** ShortForm) {
  *ShortForm = nullptr;
  ListEntry* head = CacheHead();
  if (FullPath == nullptr || head == nullptr || gDriverCore.DevicePathUtilities == nullptr) return EFI_NOT_READY;
  EFI_STATUS refreshed = RefreshUsbWwidCache();
  UINTN fullSize = gDriverCore.DevicePathUtilities->GetDevicePathSize(FullPath);
  UsbWwidCacheEntry* entry = FindEntryByPrefix(head, FullPath, fullSize);
  // A refresh cut short for want of pool may have missed the device that holds the path.
  if (entry == nullptr) return refreshed == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND;
  const auto* tail = reinterpret_cast<const UINT8*>(FullPath) + entry->PrefixLength;
  *ShortForm = JoinBytes(entry->WwidNode, DevicePathNodeLength(entry->WwidNode), tail, fullSize - entry->PrefixLength);
  return *ShortForm != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_DEVICE_PATH_PROTOCOL* FromUsbWwidShortForm(const EFI_DEVICE_PATH_PROTOCOL* ShortPath) {
  ListEntry* head = CacheHead();
  if (ShortPath == nullptr || head == nullptr || gDriverCore.DevicePathUtilities == nullptr ||
      !IsDevicePathNode(ShortPath, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP)) {
    return nullptr;
  }
  UINTN shortSize = gDriverCore.DevicePathUtilities->GetDevicePathSize(ShortPath);
  UINTN firstLength = DevicePathNodeLength(ShortPath);
  // A first node shorter than a header or longer than the whole path would give a wrong tail, and
  // in the second case shortSize - firstLength would wrap.
  if (firstLength < sizeof(EFI_DEVICE_PATH_PROTOCOL) || firstLength > shortSize) return nullptr;
  RefreshUsbWwidCache();
  UsbWwidCacheEntry* entry = FindEntryByWwid(head, ShortPath);
  if (entry == nullptr) return nullptr;
  // Puts the device's current location in place of the WWID node, so the path leads to the port
  // where the device is now plugged in.
  return JoinBytes(entry->FullPath, entry->PrefixLength, NextDevicePathNode(ShortPath), shortSize - firstLength);
}
