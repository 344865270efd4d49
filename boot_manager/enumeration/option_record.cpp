#include "boot_manager/enumeration/option_record.h"

#include <utility>

#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/option_variable_name.h"
#include "boot_manager/load_options/pass_variables.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "support/memory/memory.h"
#include "support/services.h"
#include "uefi/tables.h"

[[nodiscard]] EFI_STATUS ReadBootOptionRecord(UINT16 Number, BootOptionRecord* Record) {
  Record->Bytes.Reset();
  Record->Size = 0;
  Record->WellFormed = false;
  Record->View = {};
  OptionVariableName variable = BootOptionName(Number);
  UINTN size = 0;
  EFI_STATUS status =
      gSupportServices.RuntimeServices->GetVariable(variable.Text, &EFI_GLOBAL_VARIABLE, nullptr, &size, nullptr);
  if (status == EFI_NOT_FOUND) return EFI_NOT_FOUND;
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_OUT_OF_RESOURCES;
  PoolPtr<UINT8> bytes(static_cast<UINT8*>(PoolAllocZeroed(size)));
  if (!bytes) return EFI_OUT_OF_RESOURCES;
  status =
      gSupportServices.RuntimeServices->GetVariable(variable.Text, &EFI_GLOBAL_VARIABLE, nullptr, &size, bytes.Get());
  if (status == EFI_NOT_FOUND) return EFI_NOT_FOUND;
  if (EFI_ERROR(status)) return EFI_OUT_OF_RESOURCES;
  Record->Bytes = std::move(bytes);
  Record->Size = size;
  Record->WellFormed = ReadLoadOption(Record->Bytes.Get(), Record->Size, &Record->View);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS LookAtBootOptionRecord(UINT16 Number, BorrowedOptionRecord* Record) {
  UINTN size = 0;
  if (const UINT8* held = PeekPassVariable(BootOptionName(Number).Text, &EFI_GLOBAL_VARIABLE, &size)) {
    Record->Owned = {};
    Record->Bytes = held;
    Record->Size = size;
    Record->View = {};
    Record->WellFormed = ReadLoadOption(held, size, &Record->View);
    return EFI_SUCCESS;
  }
  EFI_STATUS status = ReadBootOptionRecord(Number, &Record->Owned);
  Record->Bytes = Record->Owned.Bytes.Get();
  Record->Size = Record->Owned.Size;
  Record->WellFormed = Record->Owned.WellFormed;
  Record->View = Record->Owned.View;
  return status;
}

bool IsFirmwareCreatedOption(const LoadOptionView& View) {
  return (View.OptionalDataSize == 2 || View.OptionalDataSize == 6) && View.OptionalData[0] == 'R' &&
         View.OptionalData[1] == 'C';
}

CHAR16* DuplicateOptionDescription(const LoadOptionView& View) {
  return static_cast<CHAR16*>(PoolDuplicate(View.DescriptionBytes, View.Description));
}

bool OptionDescriptionIs(const LoadOptionView& View, const CHAR16* Text) {
  const auto* stored = reinterpret_cast<const UINT8*>(View.Description);
  for (UINTN i = 0; i < View.DescriptionBytes / sizeof(CHAR16); ++i) {
    UINT16 character = ReadLe16(stored + i * sizeof(CHAR16));
    if (character != Text[i]) return false;
    if (character == 0) return true;
  }
  return false;
}

void OrderVariable::RemoveAt(UINTN Index) {
  UINTN count = Count();
  if (Index >= count) return;
  CopyBytes(List.Get() + Index, List.Get() + Index + 1, (count - Index - 1) * sizeof(UINT16));
  Size = (count - 1) * sizeof(UINT16);
}

bool ReadBootOrderVariable(OrderVariable* Order) {
  Order->List.Reset(static_cast<UINT16*>(ReadVariableToBuffer(u"BootOrder", &EFI_GLOBAL_VARIABLE, &Order->Size)));
  if (!Order->List) Order->Size = 0;
  return static_cast<bool>(Order->List);
}

bool OptionRecordTable::Load(const UINT16* Numbers, UINTN Count) {
  Clear();
  if (Count == 0) return true;
  entries_ = static_cast<Entry*>(PoolAllocZeroed(Count * sizeof(Entry)));
  if (entries_ == nullptr) return false;
  count_ = Count;
  for (UINTN i = 0; i < Count; ++i) {
    BootOptionRecord record;
    if (EFI_ERROR(ReadBootOptionRecord(Numbers[i], &record))) continue;
    entries_[i].Size = record.Size;
    entries_[i].WellFormed = record.WellFormed;
    entries_[i].View = record.View;
    entries_[i].Bytes = record.Bytes.Release();
  }
  return true;
}

void OptionRecordTable::Forget(UINTN Index) {
  if (Index >= count_) return;
  PoolFree(entries_[Index].Bytes);
  entries_[Index] = {};
}

void OptionRecordTable::Clear() {
  for (UINTN i = 0; i < count_; ++i) PoolFree(entries_[i].Bytes);
  PoolFree(entries_);
  entries_ = nullptr;
  count_ = 0;
}

[[nodiscard]] EFI_STATUS WriteBootOrderVariable(const OrderVariable& Order) {
  return WriteOrderVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, Order.Entries(), Order.Size);
}
