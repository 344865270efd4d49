// The legacy device order page of one class: a one-of question per position, offering
// the class's devices (by BBS index) and "Disabled", filled from LegacyDevOrder.
#include "boot_manager/maintenance_pages/legacy_order/legacy_device_menus.h"

#include "boot_manager/load_options/variable_buffer.h"
#include "boot_manager/maintenance_pages/legacy_order/legacy_classes.h"
#include "boot_manager/maintenance_pages/legacy_order/legacy_dev_order.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "boot_manager/maintenance_pages/pages/page_frame.h"
#include "support/hii/hii_strings.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/print/format.h"
#include "uefi/protocols/hii_config_access.h"

namespace {

constexpr EFI_STRING_ID kDisabledString = 0x68;  // "Disabled"
constexpr UINTN kPositionTextBytes = 200;

// A new string in the MaintForms package holding Format with the position.
EFI_STRING_ID PositionString(EFI_HII_HANDLE HiiHandle, const CHAR16* Format, UINTN Position) {
  CHAR16 text[kPositionTextBytes / sizeof(CHAR16)];
  FormatToWideBuffer(text, sizeof(text), Format, Position);
  return SetHiiString(HiiHandle, 0, text);
}

// One option per device of the class's menu (its BBS index), then "Disabled".
OpcodeBuffer* DeviceOptions(MenuList* Menu) {
  OpcodeBuffer* options = AllocateOpcodeBuffer();
  if (options == nullptr) return nullptr;
  for (ListEntry* link = Menu->Head.ForwardLink; link != &Menu->Head; link = link->ForwardLink) {
    MenuEntry* entry = MenuEntryOfLink(link);
    auto* device = static_cast<const LegacyDeviceContext*>(entry->Context);
    AppendOneOfOption(options, entry->DisplayStringId, 0, EFI_IFR_TYPE_NUM_SIZE_8, device->BbsIndex & 0xFF);
  }
  AppendOneOfOption(options, kDisabledString, 0, EFI_IFR_TYPE_NUM_SIZE_8, kLegacyDisabled);
  return options;
}

}  // namespace

void BuildLegacyOrderPage(EFI_FORM_ID Page, MaintenanceContext* Context) {
  const LegacyOrderClass& legacyClass = LegacyClassOfPage(Page);
  Context->PageHasCommit = 1;
  StartPage(Context, Page);
  ZeroBytes(Context->BmmOldData.DisableMap, sizeof(Context->BmmOldData.DisableMap));
  AssignMenuStrings(Context->BmmHiiHandle, legacyClass.Menu);
  OpcodeBuffer* options = DeviceOptions(legacyClass.Menu);

  UINT8* positions = LegacyPositions(Context->BmmData, legacyClass);
  UINTN shown = 0;
  UINTN size = 0;
  PoolPtr<UINT8> order(static_cast<UINT8*>(ReadVariableToBuffer(kLegacyDevOrderName, &kLegacyDevOrderGuid, &size)));
  LegacyDevOrderRecord record = {};
  if (order && !EFI_ERROR(FindLegacyDevOrderRecord(order.Get(), size, legacyClass.BbsType, &record))) {
    UINTN count = LegacyPositionCount(legacyClass);
    shown = count < record.EntryCount ? count : record.EntryCount;
  }
  for (UINTN i = 0; i < shown; ++i) {
    EFI_STRING_ID prompt = PositionString(Context->BmmHiiHandle, legacyClass.PromptFormat, i);
    EFI_STRING_ID help = PositionString(Context->BmmHiiHandle, legacyClass.HelpFormat, i);
    AppendOneOf(static_cast<EFI_QUESTION_ID>(legacyClass.FirstQuestion + i),
                static_cast<UINT16>(legacyClass.Offset + i), prompt, help, EFI_IFR_FLAG_CALLBACK,
                EFI_IFR_NUMERIC_SIZE_1, options);
    UINT16 entry = LegacyDevOrderEntry(record, i);
    UINT8 index = static_cast<UINT8>(entry);
    if ((entry >> 8) == kLegacyDisabled) {
      positions[i] = kLegacyDisabled;
      SetLegacyIndexDisabled(Context->BmmOldData, index, true);
    } else {
      positions[i] = index;
    }
  }
  // Positions without a question read as disabled, so that no stale byte of an earlier
  // page is ever taken for a device by the edit or the commit.
  FillBytes(positions + shown, kLegacyPositions - shown, kLegacyDisabled);
  CopyBytes(LegacyPositions(Context->BmmOldData, legacyClass), positions, kLegacyPositions);
  FreeOpcodeBuffer(options);
  CompletePage(Context, Page);
}
