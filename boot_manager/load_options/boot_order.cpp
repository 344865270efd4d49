#include "boot_manager/load_options/boot_order.h"

#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/decision_trace.h"
#include "boot_manager/load_options/load_option_record.h"
#include "boot_manager/load_options/option_variable_name.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/tables.h"

namespace {

bool ListContains(const UINT16* List, UINTN Count, UINT32 Number) {
  // A missing list contains nothing, so the search can start from an absent BootOrder.
  if (List == nullptr) return false;
  for (UINTN i = 0; i < Count; ++i) {
    if (List[i] == Number) return true;
  }
  return false;
}

// Whether Boot#### for Number holds an option that a new one must not overwrite: a
// well-formed one, listed or not (operating-system tools boot unlisted options through
// BootNext), or one that exists but cannot be read now.
bool NumberHoldsAnOption(UINT16 Number) {
  OptionVariableName name = BootOptionName(Number);
  UINTN probe = 0;
  EFI_STATUS status =
      gSupportServices.RuntimeServices->GetVariable(name.Text, const_cast<EFI_GUID*>(&EFI_GLOBAL_VARIABLE), nullptr,
                                                    &probe, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL) return false;
  UINTN size = 0;
  PoolPtr<void> option(ReadVariableToBuffer(name.Text, &EFI_GLOBAL_VARIABLE, &size));
  return !option || IsValidLoadOption(option.Get(), size);
}

}  // namespace

[[nodiscard]] EFI_STATUS RemoveBootOrderEntry(UINT16** OrderList, UINTN Index, UINTN* OrderSize) {
  if (OrderList == nullptr || *OrderList == nullptr || OrderSize == nullptr) return EFI_INVALID_PARAMETER;
  UINT16* list = *OrderList;
  UINTN count = *OrderSize / sizeof(UINT16);
  if (Index >= count) return EFI_INVALID_PARAMETER;

  list[Index] = kRemovedOrderEntry;
  UINTN kept = 0;
  for (UINTN i = 0; i < count; ++i) {
    if (list[i] != kRemovedOrderEntry) list[kept++] = list[i];
  }
  EFI_STATUS status = WriteOrderVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, list, kept * sizeof(UINT16));
  if (EFI_ERROR(status)) return status;

  PoolFree(list);
  *OrderList = static_cast<UINT16*>(ReadVariableToBuffer(u"BootOrder", &EFI_GLOBAL_VARIABLE, OrderSize));
  return EFI_SUCCESS;
}

UINT16 FindFreeBootOptionNumber(bool ExcludeBootNext, const UINT16* OrderList, UINTN Count) {
  bool haveBootNext = false;
  UINT16 bootNext = 0;
  if (ExcludeBootNext) {
    UINTN size = 0;
    PoolPtr<UINT8> data(static_cast<UINT8*>(ReadVariableToBuffer(u"BootNext", &EFI_GLOBAL_VARIABLE, &size)));
    if (data && size >= sizeof(UINT16)) {
      haveBootNext = true;
      bootNext = ReadLe16(data.Get());
    }
  }
  // The candidate is wider than an option number so that a list naming all of them
  // ends the search instead of wrapping around forever.
  for (UINT32 candidate = 0; candidate <= 0xFFFF; ++candidate) {
    if (haveBootNext && candidate == bootNext) continue;
    if (ListContains(OrderList, Count, candidate)) continue;
    if (NumberHoldsAnOption(static_cast<UINT16>(candidate))) continue;
    return static_cast<UINT16>(candidate);
  }
  return 0xFFFF;
}

EFI_STATUS ValidateOrderVariable(const CHAR16* Name, const EFI_GUID* VendorGuid) {
  UINTN orderSize = 0;
  PoolPtr<UINT16> order(static_cast<UINT16*>(ReadVariableToBuffer(Name, VendorGuid, &orderSize)));
  if (!order) return EFI_SUCCESS;

  UINTN index = 0;
  while (index < orderSize / sizeof(UINT16)) {
    UINT16 number = order.Get()[index];
    UINTN optionSize = 0;
    PoolPtr<void> option(ReadVariableToBuffer(BootOptionName(number).Text, &EFI_GLOBAL_VARIABLE, &optionSize));
    if (option && !IsValidLoadOption(option.Get(), optionSize)) {
      const auto* bytes = static_cast<const UINT8*>(option.Get());
      UINTN descriptionBytes = LoadOptionDescriptionBytes(bytes, optionSize);
      TraceOptionDecision(number, descriptionBytes != 0 ? bytes + kLoadOptionDescriptionOffset : nullptr,
                          descriptionBytes, "deleted: malformed option");
      // The entry disappears from the list; the same index is examined next.
      DeleteBootOption(number, order.Get(), &orderSize);
      continue;
    }
    ++index;
  }
  return WriteOrderVariable(Name, VendorGuid, order.Get(), orderSize);
}
