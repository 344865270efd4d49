#include "boot_manager/maintenance_pages/consoles/console_pages.h"

#include "boot_manager/maintenance_pages/consoles/console_menus.h"
#include "boot_manager/maintenance_pages/consoles/terminal_tables.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "boot_manager/maintenance_pages/pages/page_frame.h"
#include "support/hii/hii_strings.h"
#include "support/memory/memory.h"
#include "support/platform_config/pcd_access.h"
#include "support/print/format.h"
#include "support/services.h"
#include "support/strings/strings.h"
#include "uefi/protocols/simple_text.h"

namespace {

// Mode numbers are stored in a UINT16: modes past the 65536th cannot be chosen.
constexpr UINTN kMaxConsoleModes = 0x10000;

void AppendConsoleCheckbox(MaintenanceContext* Context, UINTN Index, const MenuEntry* Entry, UINT8 Flag) {
  UINT16 offset = static_cast<UINT16>(offsetof(BmmData, ConsoleCheck) + Index);
  Context->BmmData.ConsoleCheck[Index] = Flag;
  AppendCheckbox(BmmQuestionId(offset), offset, Entry->DisplayStringId, Entry->HelpStringId,
                 Flag != 0 ? EFI_IFR_CHECKBOX_DEFAULT : 0);
}

// A ONE_OF of UINT8 storage from a table: option i has value i and the row's string,
// the default flag on the row whose value is Current. True, with that row's index in
// *Match, when a row matches.
template <typename T, UINTN N>
bool AppendTableOneOf(EFI_QUESTION_ID QuestionId, UINT16 Offset, EFI_STRING_ID Prompt,
                      const console_table::Row<T> (&Table)[N], UINT64 Current, UINT8* Match) {
  OpcodeBuffer* options = AllocateOpcodeBuffer();
  bool matched = false;
  for (UINTN i = 0; i < N; ++i) {
    bool matches = !matched && Table[i].Value == Current;
    AppendOneOfOption(options, Table[i].String, matches ? EFI_IFR_OPTION_DEFAULT : 0, EFI_IFR_TYPE_NUM_SIZE_8, i);
    if (matches) {
      *Match = static_cast<UINT8>(i);
      matched = true;
    }
  }
  AppendOneOf(QuestionId, Offset, Prompt, Prompt, 0, EFI_IFR_NUMERIC_SIZE_1, options);
  FreeOpcodeBuffer(options);
  return matched;
}

// "<columns> x <rows>", decimal without padding; false when the text does not fit.
bool ModeText(UINTN Columns, UINTN Rows, CHAR16* Text, UINTN TextCharacters) {
  CHAR16 number[24];
  Text[0] = 0;
  if (EFI_ERROR(ValueToWideText(number, sizeof(number), 0, static_cast<INT64>(Columns), 0))) return false;
  if (EFI_ERROR(WideAppendChecked(Text, TextCharacters, number))) return false;
  if (EFI_ERROR(WideAppendChecked(Text, TextCharacters, u" x "))) return false;
  if (EFI_ERROR(ValueToWideText(number, sizeof(number), 0, static_cast<INT64>(Rows), 0))) return false;
  return !EFI_ERROR(WideAppendChecked(Text, TextCharacters, number));
}

}  // namespace

void BuildConsoleSelectPage(EFI_FORM_ID Page, MenuList* Menu, MaintenanceContext* Context) {
  Context->PageHasCommit = 1;
  StartPage(Context, Page);
  UINTN index = 0;
  for (ListEntry* link = Menu->Head.ForwardLink; link != &Menu->Head && index < kMaxMenuQuestions;
       link = link->ForwardLink, ++index) {
    MenuEntry* entry = MenuEntryOfLink(link);
    AppendConsoleCheckbox(Context, index, entry, static_cast<ConsoleContext*>(entry->Context)->IsActive);
  }
  for (ListEntry* link = gTerminalMenu.Head.ForwardLink; link != &gTerminalMenu.Head && index < kMaxMenuQuestions;
       link = link->ForwardLink, ++index) {
    MenuEntry* entry = MenuEntryOfLink(link);
    UINT8* flag = TerminalFlagOfPage(static_cast<TerminalContext*>(entry->Context), Page);
    AppendConsoleCheckbox(Context, index, entry, flag != nullptr ? *flag : 0);
  }
  CompletePage(Context, Page);
  CopyBytes(Context->BmmOldData.ConsoleCheck, Context->BmmData.ConsoleCheck, sizeof(Context->BmmData.ConsoleCheck));
}

void CopyComAttributes(::BmmData* To, const ::BmmData& From) {
  To->ComBaudRate = From.ComBaudRate;
  To->ComDataBits = From.ComDataBits;
  To->ComStopBits = From.ComStopBits;
  To->ComParity = From.ComParity;
  To->ComTerminalType = From.ComTerminalType;
  To->ComFlowControl = From.ComFlowControl;
}

void BuildComAttributePage(MaintenanceContext* Context) {
  Context->PageHasCommit = 1;
  StartPage(Context, maint_form::ComSettings);
  MenuEntry* entry = MenuEntryAt(&gTerminalMenu, Context->CurrentTerminal);
  if (entry == nullptr) return;
  auto* terminal = static_cast<TerminalContext*>(entry->Context);
  ::BmmData& data = Context->BmmData;

  // The terminal's index fields and BmmData both get the matching row.
  UINT8 match = 0;
  if (AppendTableOneOf(maint_question::ComBaudRate, offsetof(BmmData, ComBaudRate), console_string::BaudRate,
                       console_table::kBaudRates, terminal->BaudRate, &match))
    terminal->BaudRateIndex = data.ComBaudRate = match;
  if (AppendTableOneOf(maint_question::ComDataBits, offsetof(BmmData, ComDataBits), console_string::DataBits,
                       console_table::kDataBits, terminal->DataBits, &match))
    terminal->DataBitsIndex = data.ComDataBits = match;
  if (AppendTableOneOf(maint_question::ComParity, offsetof(BmmData, ComParity), console_string::Parity,
                       console_table::kParities, terminal->Parity, &match))
    terminal->ParityIndex = data.ComParity = match;
  if (AppendTableOneOf(maint_question::ComStopBits, offsetof(BmmData, ComStopBits), console_string::StopBits,
                       console_table::kStopBits, terminal->StopBits, &match))
    terminal->StopBitsIndex = data.ComStopBits = match;

  OpcodeBuffer* types = AllocateOpcodeBuffer();
  for (UINTN k = 0; k < console_table::kTerminalTypeCount; ++k) {
    bool matches = terminal->TerminalType == k;
    AppendOneOfOption(types, console_table::kTerminalTypes[k].String, matches ? EFI_IFR_OPTION_DEFAULT : 0,
                      EFI_IFR_TYPE_NUM_SIZE_8, k);
    if (matches) data.ComTerminalType = static_cast<UINT8>(k);
  }
  AppendOneOf(maint_question::ComTerminalType, offsetof(BmmData, ComTerminalType), console_string::TerminalType,
              console_string::TerminalType, 0, EFI_IFR_NUMERIC_SIZE_1, types);
  FreeOpcodeBuffer(types);

  data.ComFlowControl = terminal->FlowControl;
  OpcodeBuffer* flows = AllocateOpcodeBuffer();
  for (const auto& row : console_table::kFlowControls)
    AppendOneOfOption(flows, row.String, 0, EFI_IFR_TYPE_NUM_SIZE_8, row.Value);
  AppendOneOf(maint_question::ComFlowControl, offsetof(BmmData, ComFlowControl), console_string::FlowControl,
              console_string::FlowControl, 0, EFI_IFR_NUMERIC_SIZE_1, flows);
  FreeOpcodeBuffer(flows);

  CompletePage(Context, maint_form::ComSettings);
  CopyComAttributes(&Context->BmmOldData, data);
}

void BuildConsoleModePage(MaintenanceContext* Context) {
  Context->PageHasCommit = 1;
  StartPage(Context, maint_form::ConsoleMode);
  EFI_SYSTEM_TABLE* system = gSupportServices.SystemTable;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = system != nullptr ? system->ConOut : nullptr;
  if (out == nullptr || out->Mode == nullptr || out->Mode->MaxMode <= 0) return;
  UINTN modes = static_cast<UINTN>(out->Mode->MaxMode);
  if (modes > kMaxConsoleModes) modes = kMaxConsoleModes;
  bool anyMode = false;
  for (UINTN m = 0; m < modes && !anyMode; ++m) {
    UINTN columns = 0, rows = 0;
    anyMode = !EFI_ERROR(out->QueryMode(out, m, &columns, &rows));
  }
  if (!anyMode) return;

  UINT32 wantedColumns = PcdGet32(kConsoleSizePcdTokenSpace, kConsoleColumnsPcdToken);
  UINT32 wantedRows = PcdGet32(kConsoleSizePcdTokenSpace, kConsoleRowsPcdToken);
  ::BmmData& data = Context->BmmData;
  for (UINTN m = 0; m < modes; ++m) {
    UINTN columns = 0, rows = 0;
    if (EFI_ERROR(out->QueryMode(out, m, &columns, &rows))) continue;
    if (columns == wantedColumns && rows == wantedRows) {
      data.ConsoleOutMode = static_cast<UINT16>(m);
      break;
    }
  }

  OpcodeBuffer* options = AllocateOpcodeBuffer();
  for (UINTN m = 0; m < modes; ++m) {
    UINTN columns = 0, rows = 0;
    if (EFI_ERROR(out->QueryMode(out, m, &columns, &rows))) continue;
    CHAR16 text[64];
    if (!ModeText(columns, rows, text, sizeof(text) / sizeof(text[0]))) continue;
    EFI_STRING_ID id = SetHiiString(Context->BmmHiiHandle, 0, text);
    AppendOneOfOption(options, id, m == data.ConsoleOutMode ? EFI_IFR_OPTION_DEFAULT : 0, EFI_IFR_TYPE_NUM_SIZE_16, m);
  }
  AppendOneOf(maint_question::ConsoleOutMode, offsetof(BmmData, ConsoleOutMode), console_string::SetConsoleOutputMode,
              console_string::SetConsoleOutputMode, EFI_IFR_FLAG_RESET_REQUIRED, EFI_IFR_NUMERIC_SIZE_2, options);
  FreeOpcodeBuffer(options);
  CompletePage(Context, maint_form::ConsoleMode);
  Context->BmmOldData.ConsoleOutMode = data.ConsoleOutMode;
}
