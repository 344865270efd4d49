// The group table and the member tests that decide an option's group.
#include "boot_manager/enumeration/grouped_order/group_table.h"

#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/enumeration/discovery/boot_device_type.h"
#include "boot_manager/enumeration/option_record.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "support/memory/pool.h"
#include "uefi/device_path_nodes.h"
#include "uefi/status.h"

namespace {

bool StartsWithUsbClassNode(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  return DevicePath->Type == MESSAGING_DEVICE_PATH && DevicePath->SubType == MSG_USB_CLASS_DP;
}

bool AcceptsUsbStorage(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  return DevicePath != nullptr && !StartsWithUsbClassNode(DevicePath) &&
         GetBootDeviceType(DevicePath) == boot_device_type::UsbStorage;
}

bool AcceptsCdRom(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  return DevicePath != nullptr && GetBootDeviceType(DevicePath) == boot_device_type::CdRom;
}

// The USB network adapter group is only ever shown; no option is its member.
bool AcceptsNone(const EFI_DEVICE_PATH_PROTOCOL*) { return false; }

}  // namespace

const GroupEntry kGroupTable[kGroupCount] = {
    {0x2001, u"EFI USB Device", 2, AcceptsUsbStorage},
    {0x2002, u"EFI DVD/CDROM", 2, AcceptsCdRom},
    {0x2004, u"USB Network Adapter (UEFI)", 3, AcceptsNone},
};

UINT16 GroupOfPath(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  for (const GroupEntry& group : kGroupTable) {
    if (group.Accepts(DevicePath)) return group.Number;
  }
  return kNoGroup;
}

UINT16 GroupOf(UINT16 OptionNumber) {
  // A well-formed record is looked at where it is held; any other gets its list copied
  // as it always was.
  BorrowedOptionRecord record;
  if (!EFI_ERROR(LookAtBootOptionRecord(OptionNumber, &record)) && record.WellFormed)
    return GroupOfPath(record.View.FilePathList);
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> path{GetBootOptionDevicePath(OptionNumber)};
  return GroupOfPath(path.Get());
}

[[nodiscard]] EFI_STATUS GroupOfChecked(UINT16 OptionNumber, UINT16* Group) {
  BorrowedOptionRecord record;
  EFI_STATUS status = LookAtBootOptionRecord(OptionNumber, &record);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  *Group = !EFI_ERROR(status) && record.WellFormed ? GroupOfPath(record.View.FilePathList) : kNoGroup;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS IsEfiOptionChecked(UINT16 OptionNumber, bool* IsEfi) {
  BorrowedOptionRecord record;
  EFI_STATUS status = LookAtBootOptionRecord(OptionNumber, &record);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  *IsEfi = !EFI_ERROR(status) && record.WellFormed && record.View.FilePathList->Type != BBS_DEVICE_PATH;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS IsStandInOptionChecked(UINT16 OptionNumber, bool* StandIn) {
  BorrowedOptionRecord record;
  EFI_STATUS status = LookAtBootOptionRecord(OptionNumber, &record);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  *StandIn = !EFI_ERROR(status) && record.WellFormed && IsDevicePathEndEntire(record.View.FilePathList);
  return EFI_SUCCESS;
}

const GroupEntry* FindGroup(UINT16 GroupNumber) {
  for (const GroupEntry& group : kGroupTable) {
    if (group.Number == GroupNumber) return &group;
  }
  return nullptr;
}
