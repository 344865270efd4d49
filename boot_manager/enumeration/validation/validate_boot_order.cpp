#include "boot_manager/enumeration/validation/validate_boot_order.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/core/device_path_usb_wwid.h"
#include "boot_manager/enumeration/discovery/boot_device_type.h"
#include "boot_manager/enumeration/grouped_order/grouped_order_steps.h"
#include "boot_manager/enumeration/grouped_order/order_conversion.h"
#include "boot_manager/enumeration/option_record.h"
#include "boot_manager/enumeration/validation/device_rules.h"
#include "boot_manager/enumeration/validation/removal_offer.h"
#include "boot_manager/enumeration/validation/storage_port.h"
#include "boot_manager/enumeration/validation/validation_settings.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/boot_order.h"
#include "boot_manager/load_options/decision_trace.h"
#include "boot_manager/load_options/file_by_device_path.h"
#include "support/memory/memory.h"
#include "support/services.h"
#include "uefi/device_path_nodes.h"
#include "uefi/protocols/load_file.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

// Options behind this vendor node stand for a platform load-file device; bit 0 of the
// node's byte 36 marks one that is always kept.
constexpr EFI_GUID kLoadFileVendorGuid = {0x3575d6cf, 0x5f22, 0x49f0, {0xbe, 0x6e, 0xe6, 0x31, 0x51, 0xfb, 0x3d, 0x9d}};
constexpr UINTN kLoadFileVendorFlagsOffset = 36;

constexpr UINT8 kSetupCdRomBootAllowed = 1;

// A small allocation that tells whether pool is short right now.
constexpr UINTN kMemoryProbeBytes = 256;

// Rule: the decision and the rule that made it, as the decision trace tells it.
struct Judgement {
  bool Remove = true;
  bool UsbClass = false;
  bool Merged = false;
  const CHAR8* Rule = "deleted: device not present";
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
  EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
  return !EFI_ERROR(boot->LocateDevicePath(&EFI_LOAD_FILE_PROTOCOL::kGuid, &remaining, &handle));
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

// Rule: why the file counts as absent.
bool FileIsPresent(const EFI_DEVICE_PATH_PROTOCOL* Path, const ValidationSettings& Settings, const CHAR8** Rule) {
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> expanded(ExpandHardDriveShortForm(Path));
  const EFI_DEVICE_PATH_PROTOCOL* full = expanded ? expanded.Get() : Path;
  *Rule = "deleted: behind a storage controller with an option ROM";
  if (Settings.Roms.Exists && PassesThroughListedController(Settings.Roms, full)) return false;
  *Rule = "deleted: loader file missing";
  EFI_FILE_PROTOCOL* file = nullptr;
  if (EFI_ERROR(OpenFileByDevicePath(full, &file))) return false;
  file->Close(file);
  return true;
}

// Whether Path names a whole volume: a file system handle takes all of it.
bool IsWholeVolume(const EFI_DEVICE_PATH_PROTOCOL* Path) {
  auto* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(Path);
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(gSupportServices.BootServices->LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid, &remaining,
                                                                &handle))) {
    return false;
  }
  return IsDevicePathEndEntire(remaining);
}

bool NetworkRuleRemoves(const EFI_DEVICE_PATH_PROTOCOL* Path, const ValidationSettings& Settings) {
  return !(Settings.AllowNetwork && NetworkPolicyAdmits(Settings.SetupCopy, Path));
}

// Whether a load-file handle takes all of Path: the network boot path is there.
bool LoadFileDevicePresent(const EFI_DEVICE_PATH_PROTOCOL* Path) {
  auto* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(Path);
  EFI_HANDLE handle = nullptr;
  EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
  return !EFI_ERROR(boot->LocateDevicePath(&EFI_LOAD_FILE_PROTOCOL::kGuid, &remaining, &handle)) &&
         remaining != nullptr && IsDevicePathEndEntire(remaining);
}

// Why the network rule removes an option: the setting, a missing device, or the policy.
const CHAR8* NetworkRemovalRule(const EFI_DEVICE_PATH_PROTOCOL* Path, const ValidationSettings& Settings) {
  if (FindDevicePathNode(Path, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP) == nullptr) return "deleted: device not present";
  if (!Settings.AllowNetwork) return "deleted: network boot disabled by setup";
  if (!LoadFileDevicePresent(Path)) return "deleted: network device not present";
  return "deleted: network boot not allowed by policy";
}

// The rules that look at the device path, in their order. Merge is only tried when
// Order is given.
Judgement JudgeByPath(UINT16 Number, const LoadOptionView& Option, const EFI_DEVICE_PATH_PROTOCOL* Path,
                      const ValidationSettings& Settings, OrderVariable* Order, UINTN Index) {
  Judgement verdict;
  if (StartsWith(Path, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP)) {
    verdict.Remove = false;
    verdict.UsbClass = true;
    verdict.Rule = "kept: USB class option";
    return verdict;
  }
  if (StartsWith(Path, BBS_DEVICE_PATH, BBS_BBS_DP) || IsKeptVendorDevice(Path)) {
    verdict.Remove = false;
    verdict.Rule = "kept: legacy or platform load-file device";
    return verdict;
  }
  verdict.Rule = "deleted: USB boot restricted by setup";
  if (!Settings.AllowUsb && PathHasUsb(Path)) return verdict;

  const EFI_DEVICE_PATH_PROTOCOL* last = LastNode(Path);
  if (last != nullptr && IsDevicePathNode(last, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP)) {
    bool present = FirmwareFilePresent(Path);
    verdict.Remove = !present && !RebuildFirmwareFileOption(Number, Option);
    if (!present && !verdict.Remove) NoteOptionRewritten(Number);
    verdict.Rule = present          ? "kept: firmware file present"
                   : verdict.Remove ? "deleted: firmware file missing"
                                    : "kept: rebuilt for the firmware file on another volume";
    return verdict;
  }
  if (last != nullptr && IsDevicePathNode(last, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP)) {
    if (!FileIsPresent(Path, Settings, &verdict.Rule)) return verdict;
    verdict.Remove = false;
    verdict.Rule = "kept: loader file present";
    if (Order != nullptr && !IsFirmwareCreatedOption(Option) &&
        MergeIntoFirmwareOption(Order, Index, Number, Path, Settings)) {
      verdict.Merged = true;
    }
    return verdict;
  }
  if (IsWholeVolume(Path) && !(Settings.Roms.Exists && PassesThroughListedController(Settings.Roms, Path))) {
    verdict.Remove = false;
    verdict.Rule = "kept: volume present";
    return verdict;
  }
  verdict.Remove = NetworkRuleRemoves(Path, Settings);
  verdict.Rule = verdict.Remove ? NetworkRemovalRule(Path, Settings) : "kept: network boot allowed";
  return verdict;
}

// The common tail of every option: the CD-ROM setting and the storage ports; Rule tells
// which one removes it.
bool TailRemoves(const EFI_DEVICE_PATH_PROTOCOL* Path, const ValidationSettings& Settings, const CHAR8** Rule) {
  SetupVariableView whole = Settings.Whole();
  if (whole.Present() && whole.Read(setup_field::CdRomBoot) != kSetupCdRomBootAllowed &&
      FindDevicePathNode(Path, MEDIA_DEVICE_PATH, MEDIA_CDROM_DP) != nullptr) {
    *Rule = "deleted: CD-ROM boot disabled by setup";
    return true;
  }
  if (StoragePortBlocked(Path) != EFI_SUCCESS) return false;
  *Rule = "deleted: storage port blocked";
  return true;
}

Judgement Judge(UINT16 Number, const LoadOptionView& Option, const ValidationSettings& Settings, OrderVariable* Order,
                UINTN Index) {
  const EFI_DEVICE_PATH_PROTOCOL* stored = Option.FilePathList;
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> expanded;
  if (StartsWith(stored, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP)) expanded.Reset(FromUsbWwidShortForm(stored));
  const EFI_DEVICE_PATH_PROTOCOL* path = expanded ? expanded.Get() : stored;
  Judgement verdict = JudgeByPath(Number, Option, path, Settings, Order, Index);
  if (!verdict.Merged && TailRemoves(path, Settings, &verdict.Rule)) verdict.Remove = true;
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

// One line for the option's verdict, naming the platform's handler when its answer
// overruled the rules.
void TraceDecisionAfterOffer(UINT16 Number, const LoadOptionView& Option, const Judgement& Verdict, bool Proposed,
                             bool Removed) {
  const CHAR8* rule = Verdict.Rule;
  if (Removed != Proposed) {
    rule = Removed ? "deleted: by platform handler" : "kept: by platform handler";
  } else if (Verdict.Remove && !Removed) {
    rule = "kept: removal not confirmed";
  }
  TraceOptionDecision(Number, Option, rule);
}

// The numbers the walk has met, to drop a number BootOrder lists again: a bit per
// number when pool allows, else a look at the entries before.
class SeenNumbers {
 public:
  SeenNumbers() : bits_(static_cast<UINT8*>(PoolAllocZeroed(kBitmapBytes))) {}
  // Whether Number stood before Index in Order (and, from now on, that it was met).
  bool SeenBefore(const OrderVariable& Order, UINTN Index, UINT16 Number) {
    if (!bits_) {
      for (UINTN earlier = 0; earlier < Index; ++earlier) {
        if (Order.Entries()[earlier] == Number) return true;
      }
      return false;
    }
    UINT8 bit = static_cast<UINT8>(1u << (Number & 7));
    bool seen = (bits_.Get()[Number >> 3] & bit) != 0;
    bits_.Get()[Number >> 3] |= bit;
    return seen;
  }

 private:
  static constexpr UINTN kBitmapBytes = 0x10000 / 8;
  PoolPtr<UINT8> bits_;
};

}  // namespace

EFI_STATUS ValidateBootOrderOptions(BOOLEAN* UsbClassOptionSeen) {
  *UsbClassOptionSeen = FALSE;
  OrderVariable order;
  if (!ReadBootOrderVariable(&order)) return EFI_NOT_FOUND;
  ValidationSettings settings;
  ReadValidationSettings(&settings);
  TwinSearchScope twins;

  SeenNumbers seen;
  UINTN index = 0;
  while (index < order.Count()) {
    UINT16 number = order.Entries()[index];
    if (seen.SeenBefore(order, index, number)) {
      // A number listed again is the same option: only its first place counts.
      TraceOptionDecision(number, nullptr, 0, "kept: repeated entry dropped from BootOrder");
      order.RemoveAt(index);
      continue;
    }
    if (IsGroupOptionNumber(number)) {
      ++index;
      continue;
    }
    BootOptionRecord record;
    EFI_STATUS status = ReadBootOptionRecord(number, &record);
    if (status == EFI_NOT_FOUND) {
      // Dropped from the copy only: BootOrder is written once, after the walk, however
      // many entries name no option.
      TraceOptionDecision(number, nullptr, 0, "deleted: option variable missing");
      order.RemoveAt(index);
      continue;
    }
    if (EFI_ERROR(status)) {
      TraceOptionDecision(number, nullptr, 0, "kept: option could not be read");
      ++index;  // cannot be judged now: kept as it is
      continue;
    }
    if (!record.WellFormed) {
      TraceOptionDecision(number, record.Bytes.Get() + kLoadOptionDescriptionOffset,
                          LoadOptionDescriptionBytes(record.Bytes.Get(), record.Size), "deleted: malformed option");
      DeleteBootOption(number, nullptr, nullptr);
      order.RemoveAt(index);
      continue;
    }
    Judgement verdict = Judge(number, record.View, settings, &order, index);
    if (verdict.Merged) {
      TraceOptionDecision(number, record.View, "merged: replaces the firmware-made option of the same loader");
      continue;
    }
    bool remove = verdict.Remove && RemovalConfirmed(number, record.View, settings);
    bool removed = OfferRemovalDecision(number, remove);
    TraceDecisionAfterOffer(number, record.View, verdict, remove, removed);
    if (removed) {
      DeleteBootOption(number, nullptr, nullptr);
      order.RemoveAt(index);
      continue;
    }
    if (verdict.UsbClass) *UsbClassOptionSeen = TRUE;
    ++index;
  }

  if (settings.SetupCopyRead) {
    BOOLEAN efiFirst = settings.Copy().Read(setup_field::LegacyFirst) == 0 ? TRUE : FALSE;
    // An order that cannot be partitioned is written as it stands, as before.
    if (order.Count() > 0) (void)PartitionEfiFirst(efiFirst, order.Count(), order.Entries());
  }
  return WriteOrderVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, order.Entries(), order.Size);
}
