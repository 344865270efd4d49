#include "boot_manager/maintenance_pages/commits/option_variables.h"

#include "boot_manager/load_options/boot_option_variables.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/tables.h"

namespace {

bool GlobalVariableExists(const CHAR16* Name) {
  UINTN size = 0;
  return gSupportServices.RuntimeServices->GetVariable(Name, &EFI_GLOBAL_VARIABLE, nullptr, &size, nullptr) ==
         EFI_BUFFER_TOO_SMALL;
}

}  // namespace

[[nodiscard]] EFI_STATUS DeleteGlobalVariable(const CHAR16* Name) {
  if (!GlobalVariableExists(Name)) return EFI_NOT_FOUND;
  return gSupportServices.RuntimeServices->SetVariable(Name, &EFI_GLOBAL_VARIABLE, kBootVariableAttributes, 0, nullptr);
}

const CHAR16* OrderVariableName(OptionKind Kind) { return Kind == OptionKind::Boot ? u"BootOrder" : u"DriverOrder"; }

[[nodiscard]] EFI_STATUS ReadOrderList(OptionKind Kind, UINT16** Order, UINTN* Count) {
  *Order = nullptr;
  *Count = 0;
  const CHAR16* name = OrderVariableName(Kind);
  EFI_RUNTIME_SERVICES* runtime = gSupportServices.RuntimeServices;
  UINTN size = 0;
  EFI_STATUS status = runtime->GetVariable(name, &EFI_GLOBAL_VARIABLE, nullptr, &size, nullptr);
  if (status == EFI_NOT_FOUND) return EFI_SUCCESS;
  if (!EFI_ERROR(status)) return EFI_SUCCESS;  // no data: an empty list
  if (status != EFI_BUFFER_TOO_SMALL) return status;
  PoolPtr<UINT16> list(static_cast<UINT16*>(PoolAllocZeroed(size)));
  if (!list) return EFI_OUT_OF_RESOURCES;
  status = runtime->GetVariable(name, &EFI_GLOBAL_VARIABLE, nullptr, &size, list.Get());
  if (EFI_ERROR(status)) return status;
  *Count = size / sizeof(UINT16);
  *Order = list.Release();
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS FindFreeOptionNumber(OptionKind Kind, UINT16* Number) {
  UINT16* order = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(ReadOrderList(Kind, &order, &count))) return EFI_OUT_OF_RESOURCES;
  PoolPtr<UINT16> owner(order);
  for (UINT32 candidate = 0; candidate <= 0xFFFF; ++candidate) {
    bool listed = false;
    for (UINTN i = 0; i < count && !listed; ++i) listed = order[i] == candidate;
    if (listed) continue;
    if (GlobalVariableExists(MakeOptionVariableName(Kind, static_cast<UINT16>(candidate)).Text)) continue;
    *Number = static_cast<UINT16>(candidate);
    return EFI_SUCCESS;
  }
  return EFI_OUT_OF_RESOURCES;
}
