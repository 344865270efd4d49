#include "boot_manager/maintenance_pages/pages/order_page.h"

#include "boot_manager/maintenance_pages/consoles/console_pages.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "boot_manager/maintenance_pages/pages/page_frame.h"
#include "boot_manager/maintenance_pages/pages/page_strings.h"
#include "support/memory/memory.h"
#include "uefi/protocols/hii_config_access.h"

namespace {

// The BBS device type of a legacy option: the UINT16 at byte 4 of its first node.
bool LegacyDeviceType(const LoadOptionContext* Option, UINT16* Type) {
  constexpr UINTN kTypeOffset = 4;
  if (Option->FilePathList == nullptr || Option->FilePathListLength < kTypeOffset + sizeof(UINT16)) return false;
  CopyBytes(Type, reinterpret_cast<const UINT8*>(Option->FilePathList) + kTypeOffset, sizeof(UINT16));
  return true;
}

// The ordered list with the options' opcodes and its END; nothing is left behind when
// the page buffer cannot grow.
void AppendOrderedList(const OpcodeBuffer* Options) {
  OpcodeBuffer* page = gPageOpcodes.StartOpcodes;
  if (page == nullptr || Options == nullptr) return;
  EFI_IFR_ORDERED_LIST list = {};
  list.Question = StoredQuestionHeader(page_string::ChangeTheOrder, page_string::ChangeTheOrder,
                                       maint_question::OptionOrder, offsetof(BmmData, OptionOrder), 0);
  list.MaxContainers = kMaxMenuQuestions;
  UINTN start = page->Position;
  if (AppendOpcode(page, &list, EFI_IFR_ORDERED_LIST_OP, sizeof(list), 0, true) == nullptr) return;
  AppendRawOpcodes(page, Options);
  AppendEndOpcode(page);
  if (page->Position != start + sizeof(list) + Options->Position + sizeof(EFI_IFR_END)) page->Position = start;
}

}  // namespace

void BuildOrderPage(MenuList* Menu, MaintenanceContext* Context) {
  EFI_FORM_ID form = Menu == &gBootOptionMenu ? maint_form::ChangeBootOrder : maint_form::ChangeDriverOrder;
  Context->PageHasCommit = 1;
  StartPage(Context, form);
  AssignMenuStrings(Context->BmmHiiHandle, Menu);
  // BmmData is packed: its order array is written byte-wise.
  void* orderArray = Context->BmmData.OptionOrder;
  UINT8* order = static_cast<UINT8*>(orderArray);
  ZeroBytes(order, sizeof(Context->BmmData.OptionOrder));

  OpcodeBuffer* options = AllocateOpcodeBuffer();
  bool haveLegacyType = false;
  UINT16 legacyType = 0;
  UINTN position = 0;
  for (ListEntry* link = Menu->Head.ForwardLink; link != &Menu->Head && position < kMaxMenuQuestions;
       link = link->ForwardLink) {
    MenuEntry* entry = MenuEntryOfLink(link);
    auto* option = static_cast<const LoadOptionContext*>(entry->Context);
    UINT16 type = 0;
    if (option->IsLegacy != 0 && LegacyDeviceType(option, &type)) {
      if (haveLegacyType && type == legacyType) continue;
      haveLegacyType = true;
      legacyType = type;
    }
    UINT32 value = static_cast<UINT32>(entry->OptionNumber + 1);
    AppendOneOfOption(options, entry->DisplayStringId, 0, EFI_IFR_TYPE_NUM_SIZE_32, value);
    CopyBytes(order + position++ * sizeof(UINT32), &value, sizeof(value));
  }
  if (Menu->Count != 0) AppendOrderedList(options);
  FreeOpcodeBuffer(options);
  CompletePage(Context, form);
  CopyBytes(Context->BmmOldData.OptionOrder, order, sizeof(Context->BmmOldData.OptionOrder));
}

void RefreshOrderOrConsolePage(EFI_QUESTION_ID QuestionId, MaintenanceContext* Context) {
  CleanPage(Context, QuestionId);
  if (QuestionId == maint_form::ChangeBootOrder) BuildOrderPage(&gBootOptionMenu, Context);
  else if (QuestionId == maint_form::ChangeDriverOrder) BuildOrderPage(&gDriverOptionMenu, Context);
  else if (QuestionId == maint_form::ConsoleInput) BuildConsoleSelectPage(QuestionId, &gConsoleInputMenu, Context);
  else if (QuestionId == maint_form::ConsoleOutput) BuildConsoleSelectPage(QuestionId, &gConsoleOutputMenu, Context);
  else if (QuestionId == maint_form::ConsoleError) BuildConsoleSelectPage(QuestionId, &gStandardErrorMenu, Context);
}
