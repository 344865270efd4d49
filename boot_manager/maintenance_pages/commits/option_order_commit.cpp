#include "boot_manager/maintenance_pages/commits/option_order_commit.h"

#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/maintenance_pages/commits/option_variables.h"
#include "boot_manager/maintenance_pages/commits/order_placement.h"
#include "boot_manager/maintenance_pages/menus/menu_builders.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "support/memory/pool.h"
#include "uefi/tables.h"

namespace {

// Reads the order list, places the page's order in it and writes it whole. A missing
// list gives EFI_NOT_FOUND and writes nothing.
[[nodiscard]] EFI_STATUS WritePageOrder(OptionKind Kind, MaintenanceContext* Context, UINTN MenuCount) {
  UINT16* order = nullptr;
  UINTN count = 0;
  EFI_STATUS status = ReadOrderList(Kind, &order, &count);
  if (EFI_ERROR(status)) return status;
  if (order == nullptr) return EFI_NOT_FOUND;
  PoolPtr<UINT16> owner(order);
  if (count == 0) return EFI_SUCCESS;  // a one-byte variable: no number to move, nothing to write
  UINTN positions = MenuCount < kMaxMenuQuestions ? MenuCount : kMaxMenuQuestions;
  PlacePageOrder(order, count, Context->BmmData.OptionOrder, positions);
  return WriteOrderVariable(OrderVariableName(Kind), &EFI_GLOBAL_VARIABLE, order, count * sizeof(UINT16));
}

}  // namespace

[[nodiscard]] EFI_STATUS CommitBootOrder(MaintenanceContext* Context) {
  EFI_STATUS status = WritePageOrder(OptionKind::Boot, Context, gBootOptionMenu.Count);
  if (status == EFI_NOT_FOUND) return EFI_OUT_OF_RESOURCES;
  FreeMenu(&gBootOptionMenu);
  BuildBootOptionMenu(Context);
  return status;
}

[[nodiscard]] EFI_STATUS CommitDriverOrder(MaintenanceContext* Context) {
  EFI_STATUS status = WritePageOrder(OptionKind::Driver, Context, gDriverOptionMenu.Count);
  if (status == EFI_NOT_FOUND) status = EFI_SUCCESS;
  if (EFI_ERROR(status)) return status;
  FreeMenu(&gDriverOptionMenu);
  BuildDriverOptionMenu(Context);
  return EFI_SUCCESS;
}
