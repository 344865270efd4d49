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

// The 0x5000 and 0x7000 question ranges each hold 0x1000 gotos.
constexpr UINTN kGotoListLimit = 0x1000;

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
  for (ListEntry* link = Menu->Head.ForwardLink; link != &Menu->Head && index < kGotoListLimit;
       link = link->ForwardLink, ++index) {
    AppendGoto(Target, MenuEntryOfLink(link)->DisplayStringId, page_string::Blank, EFI_IFR_FLAG_CALLBACK,
               static_cast<EFI_QUESTION_ID>(FirstQuestion + index));
  }
  CompletePage(Context, Page);
}

void DriverHandleListPage(MaintenanceContext* Context, EFI_QUESTION_ID) {
  BuildGotoListPage(Context, maint_form::AddDriverOptionHandle, &gDriverHandleMenu,
                    maint_form::DriverOptionDescription, maint_question::DriverHandleBase);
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
  MenuEntry* entry = MenuEntryAt(&gDriverHandleMenu, QuestionId - 0x7000u);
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
  UINTN index = QuestionId - 0x5000u;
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
    {0x1002, 0x1002, ExploreToAddBootOption},
    {0x1003, 0x1003, BootDeletePage},
    {0x1004, 0x1004, OrderOrConsolePage},
    {0x1006, 0x1006, DriverDeletePage},
    {0x1007, 0x1007, OrderOrConsolePage},
    {0x1009, 0x100B, OrderOrConsolePage},
    {0x100E, 0x100E, ExploreToAddDriverOption},
    {0x100F, 0x100F, DriverHandleListPage},
    {0x1011, 0x1011, BootNextPage},
    {0x1012, 0x1012, TimeoutPage},
    {0x1017, 0x1017, TerminalListPage},
    {0x1019, 0x101D, LegacyOrderPage},
    {0x1021, 0x1021, ConsoleModePage},
    {0x110D, 0x110D, ExploreToBootFromFile},
    {0x5000, 0x5FFF, ChooseTerminal},
    {0x7000, 0x7FFF, ChooseDriverHandle},
};

}  // namespace

void DispatchQuestion(MaintenanceContext* Context, EFI_QUESTION_ID QuestionId) {
  for (const QuestionDispatch& entry : kDispatch) {
    if (QuestionId < entry.First || QuestionId > entry.Last) continue;
    if (entry.Action != nullptr) entry.Action(Context, QuestionId);
    return;
  }
}
