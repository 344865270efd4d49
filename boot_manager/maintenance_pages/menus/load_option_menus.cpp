// The boot option and driver option menus, built from the order variable and one
// Boot####/Driver#### variable per number.
#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/device_path_text/device_path_to_display_string.h"
#include "boot_manager/load_options/load_option_record.h"
#include "boot_manager/load_options/option_variable_name.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "boot_manager/maintenance_pages/commits/option_variables.h"
#include "boot_manager/maintenance_pages/menus/menu_builders.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/device_path_nodes.h"
#include "uefi/tables.h"

namespace {

constexpr UINT32 LOAD_OPTION_FORCE_RECONNECT = 0x00000002;

struct OptionMenuKind {
  OptionKind Kind;
  MenuList* Menu;
  bool ListInactive;
  UINTN DisplayPool;
  UINTN HelpPool;
};

bool VariableExists(const CHAR16* Name) {
  UINTN size = 0;
  return gSupportServices.RuntimeServices->GetVariable(Name, &EFI_GLOBAL_VARIABLE, nullptr, &size, nullptr) ==
         EFI_BUFFER_TOO_SMALL;
}

UINT16 PoolStringId(UINTN Pool) { return gStringIdPools != nullptr ? GetStringIdFromPool(&gStringIdPools[Pool]) : 0; }

// Fills a new entry from the variable copy Option (Size bytes, well formed); the entry
// takes Option over. False when memory runs out.
bool FillLoadOptionEntry(MenuEntry* Entry, UINT16 Number, void* Option, UINTN Size, const LoadOptionView& View,
                         const OptionMenuKind& Kind) {
  auto* context = static_cast<LoadOptionContext*>(Entry->Context);
  Entry->OptionNumber = Number;
  context->LoadOption = Option;
  context->LoadOptionSize = Size;
  context->Attributes = View.Attributes;
  context->IsActive = (View.Attributes & LOAD_OPTION_ACTIVE) != 0;
  context->ForceReconnect = (View.Attributes & LOAD_OPTION_FORCE_RECONNECT) != 0;
  context->FilePathListLength = View.FilePathListLength;
  context->IsLegacy = Kind.Kind == OptionKind::Boot && IsDevicePathNode(View.FilePathList, BBS_DEVICE_PATH, BBS_BBS_DP);

  context->Description = static_cast<CHAR16*>(PoolDuplicate(View.DescriptionBytes, View.Description));
  Entry->DisplayString = context->Description;
  context->FilePathList =
      static_cast<EFI_DEVICE_PATH_PROTOCOL*>(PoolDuplicate(View.FilePathListLength, View.FilePathList));
  if (context->Description == nullptr || context->FilePathList == nullptr) return false;
  Entry->HelpString = DevicePathToDisplayString(context->FilePathList);
  if (Entry->HelpString == nullptr) return false;
  Entry->DisplayStringId = PoolStringId(Kind.DisplayPool);
  Entry->HelpStringId = PoolStringId(Kind.HelpPool);

  if (View.OptionalDataSize != 0) {
    context->OptionalDataSize = View.OptionalDataSize;
    context->OptionalData = PoolDuplicate(View.OptionalDataSize, View.OptionalData);
    if (context->OptionalData == nullptr) return false;
  }
  return true;
}

[[nodiscard]] EFI_STATUS BuildOptionMenu(const OptionMenuKind& Kind) {
  FreeMenu(Kind.Menu);
  ListInitialize(&Kind.Menu->Head);

  UINT16* orderList = nullptr;
  UINTN orderCount = 0;
  EFI_STATUS status = ReadOrderList(Kind.Kind, &orderList, &orderCount);
  if (EFI_ERROR(status)) return status;  // there but unreadable (no pool)
  PoolPtr<UINT16> order(orderList);
  if (!order) return EFI_NOT_FOUND;

  bool hasBootNext = false;
  UINT16 bootNext = 0;
  if (Kind.Kind == OptionKind::Boot) {
    UINTN size = 0;
    PoolPtr<UINT8> value(static_cast<UINT8*>(ReadVariableToBuffer(u"BootNext", &EFI_GLOBAL_VARIABLE, &size)));
    if (value && size == sizeof(UINT16)) {
      hasBootNext = true;
      bootNext = ReadLe16(value.Get());
    }
  }

  UINTN count = 0;
  for (UINTN i = 0; i < orderCount; ++i) {
    UINT16 number = order.Get()[i];
    OptionVariableName name = MakeOptionVariableName(Kind.Kind, number);
    UINTN size = 0;
    PoolPtr<void> option(ReadVariableToBuffer(name.Text, &EFI_GLOBAL_VARIABLE, &size));
    if (!option && VariableExists(name.Text)) {
      // There but not copied: a menu without it would let a commit drop it from the order.
      status = EFI_OUT_OF_RESOURCES;
      break;
    }
    LoadOptionView view{};
    if (!option || !ReadLoadOption(option.Get(), size, &view)) continue;  // missing or malformed
    if (!Kind.ListInactive && (view.Attributes & LOAD_OPTION_ACTIVE) == 0) continue;

    MenuEntry* entry = CreateMenuEntry(kLoadOptionContextKind);
    if (entry == nullptr) {
      status = EFI_OUT_OF_RESOURCES;
      break;
    }
    bool filled = FillLoadOptionEntry(entry, number, option.Release(), size, view, Kind);
    static_cast<LoadOptionContext*>(entry->Context)->IsBootNext = hasBootNext && bootNext == number;
    if (!filled) {
      FreeMenuEntry(entry);
      status = EFI_OUT_OF_RESOURCES;
      break;
    }
    AppendMenuEntry(Kind.Menu, entry);
    ++count;
  }
  Kind.Menu->Count = count;
  return status;
}

}  // namespace

EFI_STATUS BuildBootOptionMenu(MaintenanceContext*) {
  return BuildOptionMenu({OptionKind::Boot, &gBootOptionMenu, false, kBootOptionDisplayPool, kBootOptionHelpPool});
}

EFI_STATUS BuildDriverOptionMenu(MaintenanceContext*) {
  return BuildOptionMenu({OptionKind::Driver, &gDriverOptionMenu, true, kDriverOptionDisplayPool,
                          kDriverOptionHelpPool});
}
