#include "boot_manager/enumeration/discovery/boot_device_type.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/device_path_nodes.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/block_io.h"

namespace {

namespace type = boot_device_type;

bool IsEnd(const EFI_DEVICE_PATH_PROTOCOL* Node) { return Node->Type == END_DEVICE_PATH_TYPE; }

// A node that can be stepped over and is not the end: the walk may look past it.
bool CanStepOver(const EFI_DEVICE_PATH_PROTOCOL* Node) { return !IsEnd(Node) && DevicePathNodeIsWalkable(Node); }

BootDeviceType UsbOrNetwork(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  for (; CanStepOver(Node); Node = NextDevicePathNode(Node)) {
    if (IsDevicePathNode(Node, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP)) return type::Network;
  }
  return type::UsbStorage;
}

BootDeviceType LastMessagingNode(UINT8 SubType) {
  switch (SubType) {
    case MSG_ATAPI_DP: return type::Atapi;
    case MSG_SCSI_DP: return type::Scsi;
    case MSG_MAC_ADDR_DP:
    case MSG_IPv4_DP:
    case MSG_IPv6_DP:
    case MSG_VLAN_DP: return type::Network;
    case MSG_SATA_DP: return type::Sata;
    default: return type::OtherMessaging;
  }
}

// The decision of one node; false when the walk goes on.
bool Decide(const EFI_DEVICE_PATH_PROTOCOL* Node, BootDeviceType* Result) {
  const EFI_DEVICE_PATH_PROTOCOL* next = NextDevicePathNode(Node);
  switch (Node->Type) {
    case HARDWARE_DEVICE_PATH:
      if (Node->SubType == HW_CONTROLLER_DP && (next->SubType == MSG_DEVICE_LOGICAL_UNIT_DP || !IsEnd(next))) {
        *Result = type::Controller;
        return true;
      }
      return false;
    case ACPI_DEVICE_PATH:
      if (DevicePathNodeLength(Node) >= sizeof(ACPI_HID_DEVICE_PATH) &&
          (ReadLe32(reinterpret_cast<const UINT8*>(Node) + offsetof(ACPI_HID_DEVICE_PATH, HID)) & 0xFFFF0000u) ==
              0x06040000u) {
        *Result = type::Floppy;
        return true;
      }
      return false;
    case MESSAGING_DEVICE_PATH:
      switch (Node->SubType) {
        case MSG_USB_DP:
        case MSG_USB_WWID_DP: *Result = UsbOrNetwork(Node); return true;
        case MSG_ISCSI_DP: *Result = type::Iscsi; return true;
        case MSG_SD_DP:
        case MSG_EMMC_DP: *Result = type::Controller; return true;
        default: break;
      }
      if (CanStepOver(next) && next->SubType == MSG_DEVICE_LOGICAL_UNIT_DP) next = NextDevicePathNode(next);
      if (!IsEnd(next)) return false;
      *Result = LastMessagingNode(Node->SubType);
      return true;
    case MEDIA_DEVICE_PATH:
      switch (Node->SubType) {
        case MEDIA_HARDDRIVE_DP: *Result = type::HardDisk; return true;
        case MEDIA_CDROM_DP: *Result = type::CdRom; return true;
        case MEDIA_PIWG_FW_FILE_DP: *Result = type::FirmwareFile; return true;
        default: return false;
      }
    case BBS_DEVICE_PATH: *Result = type::LegacyBbs; return true;
    default: return false;
  }
}

// The path a test looks at: the expanded form of a hard-drive short form, else Path.
template <typename Test>
bool TestExpandedPath(const EFI_DEVICE_PATH_PROTOCOL* Path, Test Holds) {
  if (Path == nullptr) return false;
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> expanded(ExpandHardDriveShortForm(Path));
  return Holds(expanded ? expanded.Get() : Path);
}

bool HasNode(const EFI_DEVICE_PATH_PROTOCOL* Path, UINT8 Type, UINT8 SubType) {
  return FindDevicePathNode(Path, Type, SubType) != nullptr;
}

}  // namespace

BootDeviceType GetBootDeviceType(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  if (DevicePath == nullptr) return type::Unknown;
  for (const auto* node = DevicePath; CanStepOver(node); node = NextDevicePathNode(node)) {
    BootDeviceType result = type::Unknown;
    if (Decide(node, &result)) return result;
  }
  return type::Unknown;
}

bool PathHasUsb(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  return TestExpandedPath(DevicePath, [](const EFI_DEVICE_PATH_PROTOCOL* path) {
    return HasNode(path, MESSAGING_DEVICE_PATH, MSG_USB_DP) || HasNode(path, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP);
  });
}

bool PathHasCdRom(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  return TestExpandedPath(DevicePath, [](const EFI_DEVICE_PATH_PROTOCOL* path) {
    return HasNode(path, MEDIA_DEVICE_PATH, MEDIA_CDROM_DP);
  });
}

bool PathHasHardDrive(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  return TestExpandedPath(DevicePath, [](const EFI_DEVICE_PATH_PROTOCOL* path) {
    return HasNode(path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
  });
}

DiskKind GetDiskKind(EFI_HANDLE Handle) {
  if (Handle == nullptr) return DiskKind::Other;
  const EFI_BLOCK_IO_PROTOCOL* blockIo =
      HandleProtocol<EFI_BLOCK_IO_PROTOCOL>(gSupportServices.BootServices, Handle).Interface;
  if (blockIo == nullptr) return DiskKind::Other;
  const EFI_DEVICE_PATH_PROTOCOL* path = DevicePathFromHandle(Handle);
  if (path == nullptr || !HasNode(path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)) return DiskKind::Other;
  if (GetBootDeviceType(path) == type::UsbStorage) return DiskKind::Usb;
  const EFI_BLOCK_IO_MEDIA* media = blockIo->Media;
  if (media == nullptr || media->RemovableMedia) return DiskKind::Other;
  return DiskKind::Internal;
}
