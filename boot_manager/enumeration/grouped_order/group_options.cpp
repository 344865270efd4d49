// The group options and the internal disk option: which of them the settings allow,
// and how each is written.
#include "boot_manager/enumeration/grouped_order/group_options.h"

#include <utility>

#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/discovery/boot_device_type.h"
#include "boot_manager/enumeration/grouped_order/group_table.h"
#include "boot_manager/enumeration/grouped_order/grouped_order_steps.h"
#include "boot_manager/enumeration/grouped_order/order_conversion.h"
#include "boot_manager/enumeration/option_record.h"
#include "boot_manager/enumeration/platform_setup.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/decision_trace.h"
#include "boot_manager/load_options/option_variable_name.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/tables.h"

namespace {

constexpr UINT8 kFirmwareMark[] = {'R', 'C'};
constexpr UINT8 kEndOnlyPath[] = {0x7F, 0xFF, 0x04, 0x00};
constexpr UINT32 kActive = 1;

// Whether the Setup settings forbid the group option Number.
bool GroupForbidden(UINT16 Number, const SetupVariableView& Setup) {
  switch (Number) {
    case 0x2001: return Setup.Read(setup_field::UsbBootRestriction) == 1;
    case 0x2002: return !Setup.DeviceListAdmitsCdDvd() || Setup.Read(setup_field::CdRomBoot) == 0;
    case 0x2004: return Setup.Read(setup_field::UsbNetworkBoot) == 0;
    default: return false;
  }
}

// EFI_NOT_FOUND when there was no such option.
[[nodiscard]] EFI_STATUS DeleteOption(UINT16 Number) {
  return gSupportServices.RuntimeServices->SetVariable(BootOptionName(Number).Text, &EFI_GLOBAL_VARIABLE,
                                                       kBootVariableAttributes, 0, nullptr);
}

struct SetupBytes {
  PoolPtr<UINT8> Bytes;
  UINTN Size = 0;
  [[nodiscard]] EFI_STATUS Read() {
    UINT8* bytes = nullptr;
    EFI_STATUS status = ReadSetupVariable(&Size, &bytes);
    Bytes.Reset(bytes);
    return status;
  }
  SetupVariableView View() const { return SetupVariableView(std::span<const UINT8>(Bytes.Get(), Size)); }
};

// The first group number or ungrouped entry whose option points at a hard-disk partition.
[[nodiscard]] EFI_STATUS FindInternalDisk(const UINT16* Physical, UINTN Count, bool* Found, UINT16* Number) {
  *Found = false;
  for (UINTN index = 0; index < Count; ++index) {
    BootOptionRecord record;
    EFI_STATUS status = ReadBootOptionRecord(Physical[index], &record);
    if (status == EFI_OUT_OF_RESOURCES) return status;
    if (EFI_ERROR(status) || !record.WellFormed) continue;
    const EFI_DEVICE_PATH_PROTOCOL* path = record.View.FilePathList;
    if (!IsGroupOptionNumber(Physical[index]) && GroupOfPath(path) != kNoGroup) continue;
    if (GetBootDeviceType(path) == boot_device_type::HardDisk) {
      *Found = true;
      *Number = Physical[index];
      return EFI_SUCCESS;
    }
  }
  return EFI_SUCCESS;
}

bool Lists(const UINT16* List, UINTN Count, UINT16 Number) {
  for (UINTN index = 0; index < Count; ++index) {
    if (List[index] == Number) return true;
  }
  return false;
}

}  // namespace

// An internal disk option as WriteFixedOption writes it: end-only path, its description
// and the firmware's "RC" mark, nothing more.
bool IsFirmwareInternalDiskOption(UINT16 Number) {
  BootOptionRecord record;
  if (EFI_ERROR(ReadBootOptionRecord(Number, &record)) || !record.WellFormed) return false;
  const LoadOptionView& view = record.View;
  return IsDevicePathEndEntire(view.FilePathList) && view.FilePathListLength == sizeof(kEndOnlyPath) &&
         OptionDescriptionIs(view, kInternalDiskDescription) && view.OptionalDataSize == sizeof(kFirmwareMark) &&
         CompareBytes(view.OptionalData, kFirmwareMark, sizeof(kFirmwareMark)) == 0;
}

void RetireReplacedInternalDiskOptions(const UINT16* Previous, UINTN PreviousCount, const UINT16* Current,
                                       UINTN CurrentCount, UINT16 Replacement) {
  for (UINTN index = 0; Previous != nullptr && index < PreviousCount; ++index) {
    UINT16 number = Previous[index];
    if (number == Replacement || IsGroupOptionNumber(number) || Lists(Current, CurrentCount, number)) continue;
    if (!IsFirmwareInternalDiskOption(number)) continue;
    if (DeleteOption(number) == EFI_SUCCESS) {
      TraceOptionDecision(number, kInternalDiskDescription, "deleted: internal disk option replaced by", Replacement);
    }
  }
}

void TakeBackInternalDiskOption(UINT16 Number) {
  if (DeleteOption(Number) == EFI_SUCCESS) {
    TraceOptionDecision(Number, kInternalDiskDescription, "deleted: the grouped order that lists it was not written");
  }
}

[[nodiscard]] EFI_STATUS BootOptionExists(UINT16 Number, bool* Exists) {
  UINTN size = 0;
  EFI_STATUS status = gSupportServices.RuntimeServices->GetVariable(BootOptionName(Number).Text, &EFI_GLOBAL_VARIABLE,
                                                                    nullptr, &size, nullptr);
  *Exists = status == EFI_BUFFER_TOO_SMALL || status == EFI_SUCCESS;
  return status == EFI_NOT_FOUND || *Exists ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

[[nodiscard]] EFI_STATUS WriteFixedOption(UINT16 Number, const CHAR16* Description) {
  return WriteBootOption(BootOptionName(Number).Text, kActive,
                         reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(kEndOnlyPath), Description, kFirmwareMark,
                         sizeof(kFirmwareMark));
}

EFI_STATUS MaintainGroupOptions() {
  SetupBytes setup;
  if (EFI_ERROR(setup.Read())) return EFI_NOT_FOUND;
  EFI_STATUS result = EFI_SUCCESS;
  for (const GroupEntry& group : kGroupTable) {
    if (GroupForbidden(group.Number, setup.View())) {
      if (DeleteOption(group.Number) == EFI_SUCCESS) {
        TraceOptionDecision(group.Number, group.Description, "deleted: group option not allowed by setup");
      }
      continue;
    }
    bool exists = false;
    if (EFI_ERROR(BootOptionExists(group.Number, &exists)) || exists) continue;
    result = WriteFixedOption(group.Number, group.Description);
    if (!EFI_ERROR(result))
      TraceOptionDecision(group.Number, group.Description, "created: group option allowed by setup");
  }
  return result;
}

[[nodiscard]] EFI_STATUS AddInternalDiskOption(const UINT16* Physical, UINTN PhysicalCount, const UINT16* Grouped,
                                               UINTN GroupedCount, GroupedOrderResult* Result) {
  Result->List.Reset();
  Result->Count = 0;
  Result->Created = false;
  PoolPtr<UINT16> order{static_cast<UINT16*>(PoolAlloc((GroupedCount + 1) * sizeof(UINT16)))};
  if (!order) return EFI_OUT_OF_RESOURCES;
  if (GroupedCount > 0) CopyBytes(order.Get(), Grouped, GroupedCount * sizeof(UINT16));
  UINTN count = GroupedCount;

  bool found = false;
  UINT16 disk = 0;
  if (EFI_ERROR(FindInternalDisk(Physical, PhysicalCount, &found, &disk))) return EFI_OUT_OF_RESOURCES;
  UINT16 option = static_cast<UINT16>(disk + kInternalDiskOptionOffset);
  if (found) {
    bool exists = false;
    if (EFI_ERROR(BootOptionExists(option, &exists))) return EFI_OUT_OF_RESOURCES;
    if (!exists) {
      EFI_STATUS status = WriteFixedOption(option, kInternalDiskDescription);
      if (EFI_ERROR(status)) return status;
      TraceOptionDecision(option, kInternalDiskDescription, "created: internal disk option of", disk);
      Result->Created = true;
    }
    Result->DiskListed = true;
    Result->Option = option;
    // Listed once: an existing option the grouped order lacks is listed again.
    bool listed = false;
    for (UINTN index = 0; index < count && !listed; ++index) listed = order.Get()[index] == option;
    if (!listed) order.Get()[count++] = option;
  }

  // From here on a failure takes the new option back: the caller writes no order.
  SetupBytes setup;
  EFI_STATUS status = setup.Read();
  if (EFI_ERROR(status) && status != EFI_OUT_OF_RESOURCES) status = EFI_NOT_FOUND;
  else if (count > 0) {
    status = PartitionEfiFirst(setup.View().Read(setup_field::LegacyFirst) == 0 ? TRUE : FALSE, count, order.Get());
  }
  if (EFI_ERROR(status)) {
    if (Result->Created) TakeBackInternalDiskOption(option);
    Result->Created = false;
    Result->DiskListed = false;
    return status;
  }
  Result->List = std::move(order);
  Result->Count = count;
  return EFI_SUCCESS;
}
