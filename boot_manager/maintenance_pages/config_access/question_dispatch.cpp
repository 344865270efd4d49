// The dispatch of a changing question of MaintForms: the page it opens is cleaned and
// built, or the file explorer is told what it is opened for.
#include "boot_manager/maintenance_pages/config_access/page_actions.h"
#include "boot_manager/maintenance_pages/consoles/console_pages.h"
#include "boot_manager/maintenance_pages/legacy_order/legacy_device_menus.h"
#include "boot_manager/maintenance_pages/menus/menu_types.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "boot_manager/maintenance_pages/pages/boot_next_page.h"
#include "boot_manager/maintenance_pages/pages/delete_pages.h"
#include "boot_manager/maintenance_pages/pages/driver_description_page.h"
#include "boot_manager/maintenance_pages/pages/order_page.h"
#include "boot_manager/maintenance_pages/pages/page_frame.h"
#include "boot_manager/maintenance_pages/pages/page_strings.h"
#include "boot_manager/maintenance_pages/pages/timeout_page.h"

namespace {

using QuestionAction = void (*)(MaintenanceContext* Context, EFI_QUESTION_ID QuestionId);

struct QuestionDispatch {
  EFI_QUESTION_ID First;
  EFI_QUESTION_ID Last;
  QuestionAction Action;
};

void ExploreToAddBootOption(MaintenanceContext* Context, EFI_QUESTION_ID) {
  Context->ExplorerState = ExplorerAddBootOption;
}

void ExploreToAddDriverOption(MaintenanceContext* Context, EFI_QUESTION_ID) {
  Context->ExplorerState = ExplorerAddDriverOption;
}

void ExploreToBootFromFile(MaintenanceContext* Context, EFI_QUESTION_ID) {
  Context->ExplorerState = ExplorerBootFromFile;
}

// A page of gotos, one per entry of Menu (at most the questions a range holds), with a
// back link and only the discard action.
void BuildGotoListPage(MaintenanceContext* Context, EFI_FORM_ID Page, MenuList* Menu, EFI_FORM_ID Target,
                       EFI_QUESTION_ID FirstQuestion) {
  CleanPage(Context, Page);
  Context->PageHasCommit = 0;
  StartPage(Context, Page);
  UINTN index = 0;
  for (ListEntry* link = Menu->Head.ForwardLink; link != &Menu->Head && index < kGotoListQuestions;
       link = link->ForwardLink, ++index) {
    AppendGoto(Target, MenuEntryOfLink(link)->DisplayStringId, page_string::Blank, EFI_IFR_FLAG_CALLBACK,
               static_cast<EFI_QUESTION_ID>(FirstQuestion + index));
  }
  CompletePage(Context, Page);
}

void DriverHandleListPage(MaintenanceContext* Context, EFI_QUESTION_ID) {
  BuildGotoListPage(Context, maint_form::AddDriverOptionHandle, &gDriverHandleMenu, maint_form::DriverOptionDescription,
                    maint_question::DriverHandleBase);
}

void TerminalListPage(MaintenanceContext* Context, EFI_QUESTION_ID) {
  BuildGotoListPage(Context, maint_form::ComAttributes, &gTerminalMenu, maint_form::ComSettings,
                    maint_question::TerminalBase);
}

void TimeoutPage(MaintenanceContext* Context, EFI_QUESTION_ID) {
  CleanPage(Context, maint_form::TimeOut);
  BuildTimeoutPage(Context);
}

void BootDeletePage(MaintenanceContext* Context, EFI_QUESTION_ID) {
  CleanPage(Context, maint_form::DeleteBootOption);
  BuildBootDeletePage(Context);
}

void DriverDeletePage(MaintenanceContext* Context, EFI_QUESTION_ID) {
  CleanPage(Context, maint_form::DeleteDriverOption);
  BuildDriverDeletePage(Context);
}

void OrderOrConsolePage(MaintenanceContext* Context, EFI_QUESTION_ID QuestionId) {
  RefreshOrderOrConsolePage(QuestionId, Context);
}

void BootNextPage(MaintenanceContext* Context, EFI_QUESTION_ID) {
  CleanPage(Context, maint_form::BootNext);
  BuildBootNextPage(Context);
}

void LegacyOrderPage(MaintenanceContext* Context, EFI_QUESTION_ID QuestionId) {
  CleanPage(Context, QuestionId);
  BuildLegacyOrderPage(QuestionId, Context);
}

// A driver handle was chosen: it becomes the entry being worked on and the device path
// of the driver option to add. An index past the menu changes nothing.
void ChooseDriverHandle(MaintenanceContext* Context, EFI_QUESTION_ID QuestionId) {
  MenuEntry* entry = MenuEntryAt(&gDriverHandleMenu, QuestionId - maint_question::DriverHandleBase);
  if (entry == nullptr || Context->WorkLoadContext == nullptr) return;
  auto* handle = static_cast<HandleContext*>(entry->Context);
  Context->CurrentHandleContext = handle;
  Context->CurrentEntry = entry;
  Context->WorkLoadContext->FilePathList = handle->DevicePath;
  CleanPage(Context, maint_form::DriverOptionDescription);
  BuildDriverDescriptionPage(Context);
}

// A serial terminal was chosen: its attributes are the ones shown. An index past the
// menu changes nothing.
void ChooseTerminal(MaintenanceContext* Context, EFI_QUESTION_ID QuestionId) {
  UINTN index = QuestionId - maint_question::TerminalBase;
  if (index >= gTerminalMenu.Count) return;
  Context->CurrentTerminal = index;
  CleanPage(Context, maint_form::ComSettings);
  BuildComAttributePage(Context);
}

void ConsoleModePage(MaintenanceContext* Context, EFI_QUESTION_ID) {
  CleanPage(Context, maint_form::ConsoleMode);
  BuildConsoleModePage(Context);
}

constexpr QuestionDispatch kDispatch[] = {
    {maint_form::AddBootOption, maint_form::AddBootOption, ExploreToAddBootOption},
    {maint_form::DeleteBootOption, maint_form::DeleteBootOption, BootDeletePage},
    {maint_form::ChangeBootOrder, maint_form::ChangeBootOrder, OrderOrConsolePage},
    {maint_form::DeleteDriverOption, maint_form::DeleteDriverOption, DriverDeletePage},
    {maint_form::ChangeDriverOrder, maint_form::ChangeDriverOrder, OrderOrConsolePage},
    {maint_form::ConsoleInput, maint_form::ConsoleError, OrderOrConsolePage},
    {maint_form::AddDriverOptionFile, maint_form::AddDriverOptionFile, ExploreToAddDriverOption},
    {maint_form::AddDriverOptionHandle, maint_form::AddDriverOptionHandle, DriverHandleListPage},
    {maint_form::BootNext, maint_form::BootNext, BootNextPage},
    {maint_form::TimeOut, maint_form::TimeOut, TimeoutPage},
    {maint_form::ComAttributes, maint_form::ComAttributes, TerminalListPage},
    {maint_form::LegacyFloppyOrder, maint_form::LegacyBevOrder, LegacyOrderPage},
    {maint_form::ConsoleMode, maint_form::ConsoleMode, ConsoleModePage},
    {maint_question::BootFromFile, maint_question::BootFromFile, ExploreToBootFromFile},
    {maint_question::TerminalBase, maint_question::TerminalBase + kGotoListQuestions - 1, ChooseTerminal},
    {maint_question::DriverHandleBase, maint_question::DriverHandleBase + kGotoListQuestions - 1, ChooseDriverHandle},
};

}  // namespace

void DispatchQuestion(MaintenanceContext* Context, EFI_QUESTION_ID QuestionId) {
  for (const QuestionDispatch& entry : kDispatch) {
    if (QuestionId < entry.First || QuestionId > entry.Last) continue;
    if (entry.Action != nullptr) entry.Action(Context, QuestionId);
    return;
  }
}
