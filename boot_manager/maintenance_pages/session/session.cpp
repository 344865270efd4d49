// The session's start and end.
#include "boot_manager/maintenance_pages/session/session.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/enumeration/enumerate_all_boot_options.h"
#include "boot_manager/load_options/pass_variables.h"
#include "boot_manager/maintenance_pages/consoles/console_pages.h"
#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/menus/menu_builders.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "boot_manager/maintenance_pages/opcodes/form_update.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "boot_manager/maintenance_pages/pages/delete_pages.h"
#include "boot_manager/maintenance_pages/pages/page_frame.h"
#include "boot_manager/maintenance_pages/session/maintenance_context.h"
#include "boot_manager/maintenance_pages/session/session_start.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/form_browser2.h"
#include "uefi/protocols/legacy_bios.h"

constinit MaintenanceSession gMaintenanceSession = {};

namespace {

constexpr UINTN kLegacyOrderForms = 5;
constexpr EFI_STRING_ID kFirstLegacyOrderPrompt = 0x1E;

// The fourteen menus in the order a session end frees them.
MenuList* const kSessionMenus[] = {
    &gDirectoryMenu,     &gFileSystemMenu,     &gBootOptionMenu,    &gDriverOptionMenu,  &gDriverHandleMenu,
    &gLegacyFloppyMenu,  &gLegacyHardDiskMenu, &gLegacyCdRomMenu,   &gLegacyNetworkMenu, &gLegacyBevMenu,
    &gConsoleOutputMenu, &gConsoleInputMenu,   &gStandardErrorMenu, &gTerminalMenu,
};

// The menus whose entries get string ids at session start, in that order.
MenuList* const kMenusWithStrings[] = {
    &gConsoleInputMenu, &gConsoleOutputMenu, &gStandardErrorMenu, &gBootOptionMenu,
    &gDriverOptionMenu, &gTerminalMenu,      &gDriverHandleMenu,
};

void ResetPageState(MaintenanceContext* Context, SessionScratch* Scratch) {
  Context->ExplorerState = ExplorerInactive;
  Context->CurrentTerminal = 0;
  Context->WorkLoadContext = &Scratch->LoadContext;
  Context->CurrentFileContext = &Scratch->File;
  Context->CurrentHandleContext = &Scratch->Handle;
  Context->CurrentEntry = &Scratch->Entry;
  Context->Signature = kMaintenanceContextSignature;
  Context->CurrentPageId = maint_form::Main;
  Context->PreviousPageId = maint_form::Main;
  Context->ExplorerView = ViewNotBuilt;
  Context->CurrentLegacyType = 0;
  ZeroBytes(&Context->BmmData, sizeof(Context->BmmData));
  ZeroBytes(&Context->BmmOldData, sizeof(Context->BmmOldData));
  ZeroBytes(&Context->FeData, sizeof(Context->FeData));
}

// A StartOpcodes and an EndOpcodes, each beginning with its label.
[[nodiscard]] EFI_STATUS AllocatePageOpcodes() {
  ResetPageOpcodes();
  gPageOpcodes.StartOpcodes = AllocateOpcodeBuffer();
  gPageOpcodes.EndOpcodes = AllocateOpcodeBuffer();
  if (gPageOpcodes.StartOpcodes == nullptr || gPageOpcodes.EndOpcodes == nullptr) return EFI_OUT_OF_RESOURCES;
  gPageOpcodes.StartLabel = AppendLabelOpcode(gPageOpcodes.StartOpcodes);
  gPageOpcodes.EndLabel = AppendLabelOpcode(gPageOpcodes.EndOpcodes);
  if (gPageOpcodes.StartLabel == nullptr || gPageOpcodes.EndLabel == nullptr) return EFI_OUT_OF_RESOURCES;
  gPageOpcodes.StartLabel->ExtendOpCode = kIfrExtendLabel;
  gPageOpcodes.EndLabel->ExtendOpCode = kIfrExtendLabel;
  gPageOpcodes.EndLabel->Number = kIfrEndLabelNumber;
  return EFI_SUCCESS;
}

// With a legacy BIOS, "Boot Options" offers one goto per legacy device class.
void AddLegacyOrderGotos(MaintenanceContext* Context) {
  if (!LocateProtocol<EFI_LEGACY_BIOS_PROTOCOL>(gSupportServices.BootServices).Succeeded()) return;
  if (!RefreshStartOpcodes(kLegacyOrderGotosLabel)) return;
  for (UINTN i = 0; i < kLegacyOrderForms; ++i) {
    auto form = static_cast<EFI_FORM_ID>(maint_form::LegacyFloppyOrder + i);
    auto prompt = static_cast<EFI_STRING_ID>(kFirstLegacyOrderPrompt + i);
    AppendGoto(form, prompt, prompt, EFI_IFR_FLAG_CALLBACK, form);
  }
  (void)UpdateFormArea(Context->BmmHiiHandle, &kMaintFormsGuid, maint_form::BootOptions);  // old area kept on failure
}

}  // namespace

bool SessionActive() { return gStringIdPools != nullptr || gMaintenanceSession.Scratch != nullptr; }

[[nodiscard]] EFI_STATUS StartSession() {
  if (SessionActive()) EndSession();  // a new start rebuilds everything from scratch
  ConnectAllControllersOnce();
  // One pass of variables for the enumeration and the menus built from its results.
  VariablePassScope pass;
  EnumerateAllBootOptions();

  MaintenanceContext* context = gMaintenanceContext;
  if (context == nullptr) return EFI_NOT_READY;  // the pages were never installed
  gMaintenanceSession.Scratch = static_cast<SessionScratch*>(PoolAllocZeroed(sizeof(SessionScratch)));
  if (gMaintenanceSession.Scratch == nullptr) return EFI_OUT_OF_RESOURCES;
  ResetPageState(context, gMaintenanceSession.Scratch);

  const auto browser = LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>(gSupportServices.BootServices);
  if (!browser.Succeeded()) return browser.Status;
  gMaintenanceSession.FormBrowser = browser.Interface;

  EFI_STATUS status = AllocatePageOpcodes();
  if (EFI_ERROR(status)) return status;

  gStringIdPools = static_cast<StringIdPool*>(PoolAllocZeroed(kStringIdPoolCount * sizeof(StringIdPool)));
  if (gStringIdPools == nullptr) return EFI_OUT_OF_RESOURCES;

  BuildAllMenus(context);
  for (MenuList* menu : kMenusWithStrings) AssignMenuStrings(context->BmmHiiHandle, menu);

  // The delete pages are filled before the user reaches them, and the serial
  // terminals' attribute page when there is a terminal.
  BuildBootDeletePage(context);
  BuildDriverDeletePage(context);
  if (gTerminalMenu.Count != 0) {
    context->CurrentTerminal = 0;
    BuildComAttributePage(context);
  }

  AddLegacyOrderGotos(context);
  return EFI_SUCCESS;
}

void EndSession() {
  MaintenanceContext* context = gMaintenanceContext;
  if (context != nullptr) {
    context->ExplorerState = ExplorerInactive;
    context->ExplorerView = ViewNotBuilt;
  }
  if (gStringIdPools != nullptr) {
    FreeStringIdPools();
    for (MenuList* menu : kSessionMenus) FreeMenu(menu);
  }
  ResetPageOpcodes();
  gMaintenanceSession.ExplorerOwnsSession = false;
  PoolFree(gMaintenanceSession.Scratch);
  gMaintenanceSession.Scratch = nullptr;
  gMaintenanceSession.StartedByBrowser = false;
  if (context != nullptr) context->WorkLoadContext = nullptr;
}

void ResetMaintenanceSession() {
  gMaintenanceSession = {};
  gStringIdPools = nullptr;
  for (MenuList* menu : kSessionMenus) {
    ListInitialize(&menu->Head);
    menu->Count = 0;
  }
}
