#include "boot_manager/maintenance_pages/consoles/console_commits.h"

#include "boot_manager/maintenance_pages/consoles/console_menus.h"
#include "boot_manager/maintenance_pages/consoles/console_pages.h"
#include "boot_manager/maintenance_pages/consoles/terminal_tables.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "support/memory/memory.h"
#include "support/platform_config/pcd_access.h"
#include "support/services.h"
#include "uefi/protocols/simple_text.h"

namespace {

struct ConsolePageKind {
  const CHAR16* Variable;
  MenuList* Menu;
};

bool ConsolePageKindOf(EFI_FORM_ID Page, ConsolePageKind* Kind) {
  switch (Page) {
    case maint_form::ConsoleInput: *Kind = {u"ConIn", &gConsoleInputMenu}; return true;
    case maint_form::ConsoleOutput: *Kind = {u"ConOut", &gConsoleOutputMenu}; return true;
    case maint_form::ConsoleError: *Kind = {u"ErrOut", &gStandardErrorMenu}; return true;
    default: return false;
  }
}

// ConIn, ConOut and ErrOut, each from its menu and the terminals; the writes' results
// are not examined.
void UpdateAllConsoleVariables() {
  UpdateConsoleVariable(u"ConIn", &gConsoleInputMenu, maint_form::ConsoleInput);
  UpdateConsoleVariable(u"ConOut", &gConsoleOutputMenu, maint_form::ConsoleOutput);
  UpdateConsoleVariable(u"ErrOut", &gStandardErrorMenu, maint_form::ConsoleError);
}

}  // namespace

[[nodiscard]] EFI_STATUS CommitConsolePage(MaintenanceContext* Context, EFI_FORM_ID Page) {
  ConsolePageKind kind;
  if (!ConsolePageKindOf(Page, &kind)) return EFI_SUCCESS;
  // The page showed at most 100 checkboxes: with more entries than that the flags
  // cannot speak for all of them, and nothing is taken over.
  if (kind.Menu->Count + gTerminalMenu.Count > kMaxMenuQuestions) return EFI_ABORTED;
  UINTN index = 0;
  for (ListEntry* link = kind.Menu->Head.ForwardLink; link != &kind.Menu->Head; link = link->ForwardLink, ++index) {
    if (index >= kMaxMenuQuestions) return EFI_ABORTED;
    static_cast<ConsoleContext*>(MenuEntryOfLink(link)->Context)->IsActive = Context->BmmData.ConsoleCheck[index];
  }
  for (ListEntry* link = gTerminalMenu.Head.ForwardLink; link != &gTerminalMenu.Head;
       link = link->ForwardLink, ++index) {
    if (index >= kMaxMenuQuestions) return EFI_ABORTED;
    UINT8* flag = TerminalFlagOfPage(static_cast<TerminalContext*>(MenuEntryOfLink(link)->Context), Page);
    *flag = Context->BmmData.ConsoleCheck[index];
  }
  UpdateConsoleVariable(kind.Variable, kind.Menu, Page);
  CopyBytes(Context->BmmOldData.ConsoleCheck, Context->BmmData.ConsoleCheck, sizeof(Context->BmmData.ConsoleCheck));
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS CommitComAttributes(MaintenanceContext* Context) {
  MenuEntry* entry = MenuEntryAt(&gTerminalMenu, Context->CurrentTerminal);
  if (entry == nullptr) return EFI_ABORTED;
  auto* terminal = static_cast<TerminalContext*>(entry->Context);
  const ::BmmData& data = Context->BmmData;

  if (data.ComBaudRate >= console_table::kBaudRateCount) return EFI_ABORTED;
  terminal->BaudRateIndex = data.ComBaudRate;
  terminal->BaudRate = console_table::kBaudRates[data.ComBaudRate].Value;
  if (data.ComDataBits >= console_table::kDataBitsCount) return EFI_ABORTED;
  terminal->DataBitsIndex = data.ComDataBits;
  terminal->DataBits = console_table::kDataBits[data.ComDataBits].Value;
  if (data.ComStopBits >= console_table::kStopBitsCount) return EFI_ABORTED;
  terminal->StopBitsIndex = data.ComStopBits;
  terminal->StopBits = console_table::kStopBits[data.ComStopBits].Value;
  if (data.ComParity >= console_table::kParityCount) return EFI_ABORTED;
  terminal->ParityIndex = data.ComParity;
  terminal->Parity = console_table::kParities[data.ComParity].Value;
  // The terminal type names a GUID of a table of four, and the flow control is one of
  // two choices: values past them are out of range as the indexes are.
  if (data.ComTerminalType >= console_table::kTerminalTypeCount) return EFI_ABORTED;
  if (data.ComFlowControl >= console_table::kFlowControlCount) return EFI_ABORTED;
  terminal->TerminalType = data.ComTerminalType;
  terminal->FlowControl = data.ComFlowControl;

  (void)ApplyUartSettings(&terminal->DevicePath, FALSE);  // as before: the variables are updated either way
  UpdateAllConsoleVariables();
  CopyComAttributes(&Context->BmmOldData, data);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS CommitConsoleMode(MaintenanceContext* Context) {
  EFI_SYSTEM_TABLE* system = gSupportServices.SystemTable;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = system != nullptr ? system->ConOut : nullptr;
  if (out == nullptr) return EFI_SUCCESS;
  UINTN columns = 0, rows = 0;
  if (!EFI_ERROR(out->QueryMode(out, Context->BmmData.ConsoleOutMode, &columns, &rows))) {
    PcdSet32(kConsoleSizePcdTokenSpace, kConsoleColumnsPcdToken, static_cast<UINT32>(columns));
    PcdSet32(kConsoleSizePcdTokenSpace, kConsoleRowsPcdToken, static_cast<UINT32>(rows));
  }
  Context->BmmOldData.ConsoleOutMode = Context->BmmData.ConsoleOutMode;
  return EFI_SUCCESS;
}

void DiscardConsoleSelection(MaintenanceContext* Context) {
  CopyBytes(Context->BmmData.ConsoleCheck, Context->BmmOldData.ConsoleCheck, sizeof(Context->BmmData.ConsoleCheck));
}

void DiscardComAttributes(MaintenanceContext* Context) { CopyComAttributes(&Context->BmmData, Context->BmmOldData); }

void DiscardConsoleMode(MaintenanceContext* Context) {
  Context->BmmData.ConsoleOutMode = Context->BmmOldData.ConsoleOutMode;
}
