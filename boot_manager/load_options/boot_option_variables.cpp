#include "boot_manager/load_options/boot_option_variables.h"

#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/load_options/load_option_record.h"
#include "boot_manager/load_options/option_variable_name.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/tables.h"

[[nodiscard]] EFI_STATUS WriteBootOption(const CHAR16* VariableName, UINT32 Attributes,
                                         const EFI_DEVICE_PATH_PROTOCOL* DevicePath, const CHAR16* Description,
                                         const void* OptionalData, UINT32 OptionalDataSize) {
  void* record = nullptr;
  UINTN size = 0;
  EFI_STATUS status = BuildLoadOption(DevicePath, Description, OptionalData, OptionalDataSize, &record, &size);
  if (EFI_ERROR(status)) return status;
  PoolPtr<void> owner(record);
  CopyBytes(record, &Attributes, sizeof(Attributes));
  return gSupportServices.RuntimeServices->SetVariable(VariableName, &EFI_GLOBAL_VARIABLE, kBootVariableAttributes,
                                                       size, record);
}

EFI_DEVICE_PATH_PROTOCOL* GetBootOptionDevicePath(UINT16 Number) {
  UINTN size = 0;
  PoolPtr<UINT8> record(static_cast<UINT8*>(ReadVariableToBuffer(BootOptionName(Number).Text, &EFI_GLOBAL_VARIABLE,
                                                                 &size)));
  if (!record) return nullptr;
  // The record comes from outside: its list is copied only when it lies in the data.
  UINTN descriptionBytes = LoadOptionDescriptionBytes(record.Get(), size);
  if (descriptionBytes == 0) return nullptr;
  UINTN listOffset = kLoadOptionDescriptionOffset + descriptionBytes;
  UINTN listLength = ReadLe16(record.Get() + sizeof(UINT32));
  if (listOffset + listLength > size) return nullptr;
  return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(PoolDuplicate(listLength, record.Get() + listOffset));
}

EFI_STATUS DeleteBootOption(UINT16 Number, UINT16* OrderList, UINTN* OrderSize) {
  if (OrderList != nullptr && OrderSize != nullptr) {
    UINTN count = *OrderSize / sizeof(UINT16);
    for (UINTN i = 0; i < count; ++i) {
      if (OrderList[i] != Number) continue;
      // Deleting 2 from {1, 2, 3} finds i = 1 and moves 3 - 1 - 1 = 1 entry down, leaving {1, 3}
      // and a size of 4 bytes.
      CopyBytes(&OrderList[i], &OrderList[i + 1], (count - i - 1) * sizeof(UINT16));
      *OrderSize -= sizeof(UINT16);
      break;
    }
  }
  // SetVariable with a size of 0 deletes the variable. This runs even when the number was not in
  // the list.
  return gSupportServices.RuntimeServices->SetVariable(BootOptionName(Number).Text, &EFI_GLOBAL_VARIABLE,
                                                       kBootVariableAttributes, 0, nullptr);
}

[[nodiscard]] EFI_STATUS WriteOrderVariable(const CHAR16* Name, const EFI_GUID* VendorGuid, const UINT16* List,
                                            UINTN SizeInBytes) {
  return gSupportServices.RuntimeServices->SetVariable(Name, VendorGuid, kBootVariableAttributes, SizeInBytes, List);
}
