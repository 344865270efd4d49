#include "boot_manager/enumeration/validation/validate_boot_order.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "uefi/device_path_nodes.h"
#include "boot_manager/core/device_path_usb_wwid.h"
#include "boot_manager/enumeration/discovery/boot_device_type.h"
#include "boot_manager/enumeration/grouped_order_steps.h"
#include "boot_manager/enumeration/option_record.h"
#include "boot_manager/enumeration/validation/device_rules.h"
#include "boot_manager/enumeration/validation/removal_offer.h"
#include "boot_manager/enumeration/validation/storage_port.h"
#include "boot_manager/enumeration/validation/validation_settings.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/boot_order.h"
#include "boot_manager/load_options/file_by_device_path.h"
#include "support/memory/memory.h"
#include "support/services.h"
#include "uefi/protocols/load_file.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

// Options behind this vendor node stand for a platform load-file device; bit 0 of the
// node's byte 36 marks one that is always kept.
constexpr EFI_GUID kLoadFileVendorGuid = {
    0x3575d6cf, 0x5f22, 0x49f0, {0xbe, 0x6e, 0xe6, 0x31, 0x51, 0xfb, 0x3d, 0x9d}};
constexpr UINTN kLoadFileVendorFlagsOffset = 36;

constexpr UINT8 kSetupCdRomBootAllowed = 1;

// A small allocation that tells whether pool is short right now.
constexpr UINTN kMemoryProbeBytes = 256;

struct Judgement {
  bool Remove = true;
  bool UsbClass = false;
  bool Merged = false;
};

bool StartsWith(const EFI_DEVICE_PATH_PROTOCOL* Path, UINT8 Type, UINT8 SubType) {
  return IsDevicePathNode(Path, Type, SubType);
}

bool IsKeptVendorDevice(const EFI_DEVICE_PATH_PROTOCOL* Path) {
  if (!StartsWith(Path, HARDWARE_DEVICE_PATH, HW_VENDOR_DP)) return false;
  const auto* bytes = reinterpret_cast<const UINT8*>(Path);
  UINT16 length = DevicePathNodeLength(Path);
  if (length >= sizeof(VENDOR_DEVICE_PATH) &&
      CompareBytes(bytes + offsetof(VENDOR_DEVICE_PATH, Guid), &kLoadFileVendorGuid, sizeof(EFI_GUID)) == 0 &&
      length > kLoadFileVendorFlagsOffset && (bytes[kLoadFileVendorFlagsOffset] & 1) != 0) {
    return true;
  }
  auto* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(Path);
  EFI_HANDLE handle = nullptr;
  return !EFI_ERROR(gSupportServices.BootServices->LocateDevicePath(&EFI_LOAD_FILE_PROTOCOL_GUID, &remaining, &handle));
}

// The node before the end node, or null for a path that is only the end.
const EFI_DEVICE_PATH_PROTOCOL* LastNode(const EFI_DEVICE_PATH_PROTOCOL* Path) {
  const EFI_DEVICE_PATH_PROTOCOL* last = nullptr;
  for (const auto* node = Path; !IsDevicePathEndEntire(node) && DevicePathNodeIsWalkable(node);
       node = NextDevicePathNode(node)) {
    last = node;
  }
  return last;
}

bool FileIsPresent(const EFI_DEVICE_PATH_PROTOCOL* Path, const ValidationSettings& Settings) {
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> expanded(ExpandHardDriveShortForm(Path));
  const EFI_DEVICE_PATH_PROTOCOL* full = expanded ? expanded.Get() : Path;
  if (Settings.Roms.Exists && PassesThroughListedController(Settings.Roms, full)) return false;
  EFI_FILE_PROTOCOL* file = nullptr;
  if (EFI_ERROR(OpenFileByDevicePath(full, &file))) return false;
  file->Close(file);
  return true;
}

// Whether Path names a whole volume: a file system handle takes all of it.
bool IsWholeVolume(const EFI_DEVICE_PATH_PROTOCOL* Path) {
  auto* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(Path);
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(gSupportServices.BootServices->LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &remaining,
                                                                &handle))) {
    return false;
  }
  return IsDevicePathEndEntire(remaining);
}

bool NetworkRuleRemoves(const EFI_DEVICE_PATH_PROTOCOL* Path, const ValidationSettings& Settings) {
  return !(Settings.AllowNetwork && NetworkPolicyAdmits(Settings.SetupCopy, Path));
}

// The rules that look at the device path, in their order. Merge is only tried when
// Order is given.
Judgement JudgeByPath(UINT16 Number, const LoadOptionView& Option, const EFI_DEVICE_PATH_PROTOCOL* Path,
                      const ValidationSettings& Settings, OrderVariable* Order, UINTN Index) {
  Judgement verdict;
  if (StartsWith(Path, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP)) {
    verdict.Remove = false;
    verdict.UsbClass = true;
    return verdict;
  }
  if (StartsWith(Path, BBS_DEVICE_PATH, BBS_BBS_DP) || IsKeptVendorDevice(Path)) {
    verdict.Remove = false;
    return verdict;
  }
  if (!Settings.AllowUsb && PathHasUsb(Path)) return verdict;

  const EFI_DEVICE_PATH_PROTOCOL* last = LastNode(Path);
  if (last != nullptr && IsDevicePathNode(last, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP)) {
    verdict.Remove = !FirmwareFilePresent(Path) && !RebuildFirmwareFileOption(Number, Option);
    return verdict;
  }
  if (last != nullptr && IsDevicePathNode(last, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP)) {
    if (!FileIsPresent(Path, Settings)) return verdict;
    verdict.Remove = false;
    if (Order != nullptr && !IsFirmwareCreatedOption(Option) &&
        MergeIntoFirmwareOption(Order, Index, Number, Path, Settings)) {
      verdict.Merged = true;
    }
    return verdict;
  }
  if (IsWholeVolume(Path) && !(Settings.Roms.Exists && PassesThroughListedController(Settings.Roms, Path))) {
    verdict.Remove = false;
    return verdict;
  }
  verdict.Remove = NetworkRuleRemoves(Path, Settings);
  return verdict;
}

// The common tail of every option: the CD-ROM setting and the storage ports.
bool TailRemoves(const EFI_DEVICE_PATH_PROTOCOL* Path, const ValidationSettings& Settings) {
  SetupVariableView whole = Settings.Whole();
  if (whole.Present() && whole.Read(setup_field::CdRomBoot) != kSetupCdRomBootAllowed &&
      FindDevicePathNode(Path, MEDIA_DEVICE_PATH, MEDIA_CDROM_DP) != nullptr) {
    return true;
  }
  return StoragePortBlocked(Path) == EFI_SUCCESS;
}

Judgement Judge(UINT16 Number, const LoadOptionView& Option, const ValidationSettings& Settings, OrderVariable* Order,
                UINTN Index) {
  const EFI_DEVICE_PATH_PROTOCOL* stored = Option.FilePathList;
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> expanded;
  if (StartsWith(stored, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP)) expanded.Reset(FromUsbWwidShortForm(stored));
  const EFI_DEVICE_PATH_PROTOCOL* path = expanded ? expanded.Get() : stored;
  Judgement verdict = JudgeByPath(Number, Option, path, Settings, Order, Index);
  if (!verdict.Merged && TailRemoves(path, Settings)) verdict.Remove = true;
  return verdict;
}

// A removal that rests on something not being found is only carried out when the same
// answer comes twice and memory is not short: a failed allocation on the way looks like
// a missing device, and a valid option must not be lost to it.
bool RemovalConfirmed(UINT16 Number, const LoadOptionView& Option, const ValidationSettings& Settings) {
  if (!Judge(Number, Option, Settings, nullptr, 0).Remove) return false;
  PoolPtr<UINT8> probe(static_cast<UINT8*>(PoolAlloc(kMemoryProbeBytes)));
  return static_cast<bool>(probe);
}

}  // namespace

EFI_STATUS ValidateBootOrderOptions(BOOLEAN* UsbClassOptionSeen) {
  *UsbClassOptionSeen = FALSE;
  OrderVariable order;
  if (!ReadBootOrderVariable(&order)) return EFI_NOT_FOUND;
  ValidationSettings settings;
  ReadValidationSettings(&settings);

  UINTN index = 0;
  while (index < order.Count()) {
    UINT16 number = order.Entries()[index];
    if (IsGroupOptionNumber(number)) {
      ++index;
      continue;
    }
    BootOptionRecord record;
    EFI_STATUS status = ReadBootOptionRecord(number, &record);
    if (status == EFI_NOT_FOUND) {
      UINT16* list = order.List.Release();
      UINTN size = order.Size;
      status = RemoveBootOrderEntry(&list, index, &size);
      order.List.Reset(list);
      order.Size = list != nullptr ? size : 0;
      // BootOrder on flash is right; without a copy of it there is nothing more to do.
      if (EFI_ERROR(status) || list == nullptr) return status;
      continue;
    }
    if (EFI_ERROR(status)) {
      ++index;  // cannot be judged now: kept as it is
      continue;
    }
    if (!record.WellFormed) {
      DeleteBootOption(number, nullptr, nullptr);
      order.RemoveAt(index);
      continue;
    }
    Judgement verdict = Judge(number, record.View, settings, &order, index);
    if (verdict.Merged) continue;
    bool remove = verdict.Remove && RemovalConfirmed(number, record.View, settings);
    if (OfferRemovalDecision(number, remove)) {
      DeleteBootOption(number, nullptr, nullptr);
      order.RemoveAt(index);
      continue;
    }
    if (verdict.UsbClass) *UsbClassOptionSeen = TRUE;
    ++index;
  }

  if (settings.SetupCopyRead) {
    PartitionEfiAndLegacyOptions(order.Entries(), order.Count(),
                                 settings.Copy().Read(setup_field::LegacyFirst) != 0);
  }
  return WriteOrderVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, order.Entries(), order.Size);
}
