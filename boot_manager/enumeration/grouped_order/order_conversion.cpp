// Physical to grouped order, the EFI/legacy partition and the option priorities the
// grouped order places its groups by.
#include "boot_manager/enumeration/grouped_order/order_conversion.h"

#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/firmware_volume/shell_file.h"
#include "boot_manager/enumeration/grouped_order/group_table.h"
#include "boot_manager/enumeration/grouped_order/grouped_order_steps.h"
#include "boot_manager/enumeration/option_record.h"
#include "boot_manager/enumeration/platform_services.h"
#include "boot_manager/enumeration/platform_setup.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "uefi/device_path_nodes.h"

namespace {

// The last node of a well-formed record's file path list (the node before the end node).
const EFI_DEVICE_PATH_PROTOCOL* LastNode(const LoadOptionView& View) {
  const auto* bytes = reinterpret_cast<const UINT8*>(View.FilePathList);
  const EFI_DEVICE_PATH_PROTOCOL* last = nullptr;
  UINTN offset = 0;
  while (offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= View.FilePathListLength) {
    const auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes + offset);
    UINTN length = node->Length[0] | (node->Length[1] << 8);
    if (node->Type == END_DEVICE_PATH_TYPE || length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) break;
    last = node;
    offset += length;
  }
  return last;
}

bool IsShellFileNode(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  if (Node == nullptr || Node->Type != MEDIA_DEVICE_PATH || Node->SubType != MEDIA_PIWG_FW_FILE_DP) return false;
  UINTN length = Node->Length[0] | (Node->Length[1] << 8);
  if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(EFI_GUID)) return false;
  return CompareBytes(reinterpret_cast<const UINT8*>(Node) + sizeof(EFI_DEVICE_PATH_PROTOCOL), &kShellFileGuid,
                      sizeof(EFI_GUID)) == 0;
}

// Options the firmware made carry "RC"; the shell option carries "RC" and four more bytes.
bool UserMade(const LoadOptionView& View) {
  const UINT8* data = View.OptionalData;
  bool rc = View.OptionalDataSize >= 2 && data[0] == 'R' && data[1] == 'C';
  if (rc && View.OptionalDataSize == 2) return false;
  if (rc && View.OptionalDataSize == 6 && IsShellFileNode(LastNode(View))) return false;
  return true;
}

// Inserts Value at Index of a list of Count entries (room for one more).
void InsertAt(UINT16* List, UINTN& Count, UINTN Index, UINT16 Value) {
  for (UINTN position = Count; position > Index; --position) List[position] = List[position - 1];
  List[Index] = Value;
  ++Count;
}

UINTN GroupIndex(UINT16 GroupNumber) {
  for (UINTN index = 0; index < kGroupCount; ++index) {
    if (kGroupTable[index].Number == GroupNumber) return index;
  }
  return kGroupCount;
}

}  // namespace

[[nodiscard]] EFI_STATUS OrderIsPhysical(const UINT16* List, UINTN Count, BOOLEAN* IsPhysical) {
  if (List == nullptr || Count == 0 || IsPhysical == nullptr) return EFI_INVALID_PARAMETER;
  *IsPhysical = TRUE;
  for (UINTN index = 0; index < Count; ++index) {
    if (IsGroupOptionNumber(List[index])) *IsPhysical = FALSE;
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS PartitionEfiFirst(BOOLEAN EfiFirst, UINTN Count, UINT16* List) {
  if (List == nullptr || Count == 0) return EFI_INVALID_PARAMETER;
  PoolPtr<UINT16> front{static_cast<UINT16*>(PoolAlloc(Count * sizeof(UINT16)))};
  PoolPtr<UINT16> back{static_cast<UINT16*>(PoolAlloc(Count * sizeof(UINT16)))};
  if (!front || !back) return EFI_OUT_OF_RESOURCES;
  UINTN frontCount = 0;
  UINTN backCount = 0;
  for (UINTN index = 0; index < Count; ++index) {
    bool efi = false;
    if (EFI_ERROR(IsEfiOptionChecked(List[index], &efi))) return EFI_OUT_OF_RESOURCES;
    if (efi == (EfiFirst != FALSE)) front.Get()[frontCount++] = List[index];
    else back.Get()[backCount++] = List[index];
  }
  CopyBytes(List, front.Get(), frontCount * sizeof(UINT16));
  CopyBytes(List + frontCount, back.Get(), backCount * sizeof(UINT16));
  return EFI_SUCCESS;
}

EFI_STATUS GetOptionPriority(UINT16 OptionNumber, UINT32* Priority) {
  if (const GroupEntry* group = FindGroup(OptionNumber)) {
    *Priority = static_cast<UINT32>(group->Priority);
    return EFI_SUCCESS;
  }
  BootDevicePriorityProtocol* policy = LocateBootDevicePriority();
  if (policy == nullptr) return EFI_NOT_FOUND;
  BootOptionRecord record;
  EFI_STATUS status = ReadBootOptionRecord(OptionNumber, &record);
  if (EFI_ERROR(status)) return status;
  if (!record.WellFormed) return EFI_NOT_FOUND;
  return policy->GetPriority(policy, UserMade(record.View) ? TRUE : FALSE,
                             const_cast<EFI_DEVICE_PATH_PROTOCOL*>(record.View.FilePathList), Priority);
}

[[nodiscard]] EFI_STATUS BuildVirtualOrder(const UINT16* Physical, UINTN PhysicalCount, const UINT16* Previous,
                                           UINTN PreviousCount, UINT16** Result, UINTN* ResultCount) {
  *Result = nullptr;
  *ResultCount = 0;
  bool placed[kGroupCount] = {};
  PoolPtr<UINT16> order{static_cast<UINT16*>(PoolAllocZeroed((PhysicalCount + kGroupCount + 2) * sizeof(UINT16)))};
  if (!order) return EFI_OUT_OF_RESOURCES;
  UINT16* list = order.Get();
  UINTN count = 0;

  // A group stands at the place of its first member.
  for (UINTN index = 0; index < PhysicalCount; ++index) {
    UINT16 number = Physical[index];
    UINT16 group = number;
    if (!IsGroupOptionNumber(number) && EFI_ERROR(GroupOfChecked(number, &group))) return EFI_OUT_OF_RESOURCES;
    if (IsGroupOptionNumber(number) || group == kNoGroup) {
      list[count++] = number;
      continue;
    }
    UINTN slot = GroupIndex(group);
    if (slot < kGroupCount && !placed[slot]) {
      placed[slot] = true;
      list[count++] = group;
    }
  }

  // A group without members keeps its place before the entry that followed it before.
  for (UINTN index = 0; Previous != nullptr && index < PreviousCount; ++index) {
    UINTN slot = GroupIndex(Previous[index]);
    if (slot == kGroupCount || placed[slot]) continue;
    for (UINTN after = index + 1; after < PreviousCount && !placed[slot]; ++after) {
      for (UINTN position = 0; position < count; ++position) {
        if (list[position] == Previous[after]) {
          InsertAt(list, count, position, Previous[index]);
          placed[slot] = true;
          break;
        }
      }
    }
  }

  UINTN setupSize = 0;
  UINT8* setupBytes = nullptr;
  EFI_STATUS setupStatus = ReadSetupVariable(&setupSize, &setupBytes);
  if (EFI_ERROR(setupStatus)) return setupStatus == EFI_OUT_OF_RESOURCES ? setupStatus : EFI_NOT_FOUND;
  PoolPtr<UINT8> setupOwner{setupBytes};
  SetupVariableView setup(std::span<const UINT8>(setupBytes, setupSize));
  bool legacyFirst = setup.Read(setup_field::LegacyFirst) != 0;

  // By priority: an unplaced group goes before the first entry of higher priority.
  if (setup.Read(setup_field::BootType) == kSetupBootTypeGrouped) {
    for (UINTN position = 0; position < count; ++position) {
      bool all = true;
      for (bool done : placed) all = all && done;
      if (all) break;
      UINT16 entry = list[position];
      INT32 priority = 0;
      bool efi = false;
      if (EFI_ERROR(IsEfiOptionChecked(entry, &efi))) return EFI_OUT_OF_RESOURCES;
      if (efi) {
        UINT32 value = 0;
        GetOptionPriority(entry, &value);
        priority = static_cast<INT32>(value);
      } else {
        priority = legacyFirst ? 0 : 255;
      }
      for (UINTN slot = 0; slot < kGroupCount; ++slot) {
        if (placed[slot] || kGroupTable[slot].Priority >= priority) continue;
        InsertAt(list, count, position, kGroupTable[slot].Number);
        placed[slot] = true;
        ++position;
      }
    }
  }

  for (UINTN slot = 0; slot < kGroupCount; ++slot) {
    if (!placed[slot]) list[count++] = kGroupTable[slot].Number;
  }
  if (count > 0) {
    EFI_STATUS status = PartitionEfiFirst(legacyFirst ? FALSE : TRUE, count, list);
    if (EFI_ERROR(status)) return status;
  }
  *Result = order.Release();
  *ResultCount = count;
  return EFI_SUCCESS;
}
