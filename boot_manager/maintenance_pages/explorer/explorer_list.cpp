// The explorer's list on its form, and what a selection in it does: open a directory,
// start a file, or take the file for a new boot or driver option.
#include "boot_manager/core/driver_state.h"
#include "boot_manager/maintenance_pages/explorer/explorer.h"
#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "boot_manager/maintenance_pages/opcodes/form_update.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "boot_manager/maintenance_pages/pages/page_frame.h"
#include "boot_manager/maintenance_pages/session/maintenance_context.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/explorer_screen.h"

namespace {

constexpr EFI_STRING_ID kBlankHelp = 0x05;
constexpr UINT16 kEntryKeyBit = 0x8000;

ExplorerScreenProtocol* LocateExplorerScreen() {
  return LocateProtocol<ExplorerScreenProtocol>(gDriverCore.BootServices).Interface;
}

// Before a file is started the explorer's screen component lets the screen go when its
// state asks for that.
void LetScreenGo() {
  ExplorerScreenProtocol* screen = LocateExplorerScreen();
  if (screen == nullptr) return;
  ExplorerScreenState state = {};
  screen->GetState(screen, &state);
  if (state.KeepScreen == 0) return;
  screen->Release(screen);
  screen->Hide(screen);
}

EFI_FORM_ID DescriptionForm(const MaintenanceContext* Context) {
  return Context->ExplorerState == ExplorerAddDriverOption ? explorer_form::DriverOptionDescription
                                                           : explorer_form::BootOptionDescription;
}

// The chosen file becomes the option being added; its description form names it.
void TakeFileForOption(MaintenanceContext* Context, MenuEntry* Entry) {
  Context->CurrentEntry = Entry;
  Context->WorkLoadContext->FilePathList = static_cast<FileContext*>(Entry->Context)->DevicePath;
  const EFI_FORM_ID form = DescriptionForm(Context);
  if (!RefreshStartOpcodes(form)) return;
  AppendSubtitle(Entry->DisplayStringId);
  (void)UpdateFormArea(Context->FeHiiHandle, &kExplorerFormsGuid, form);  // a failed update keeps the old area
}

}  // namespace

EFI_STATUS ShowExplorerList(MaintenanceContext* Context, MenuList* Menu) {
  if (!RefreshStartOpcodes(explorer_form::FileExplorer)) return EFI_OUT_OF_RESOURCES;
  UINTN index = 0;
  ListEntry* head = &Menu->Head;
  for (ListEntry* link = head->ForwardLink; link != head && index < kEntryKeyBit; link = link->ForwardLink, ++index) {
    MenuEntry* entry = MenuEntryOfLink(link);
    const auto* file = static_cast<const FileContext*>(entry->Context);
    const auto question = static_cast<EFI_QUESTION_ID>(kEntryKeyBit + index);
    if (file->IsDir || Context->ExplorerState == ExplorerBootFromFile) {
      AppendAction(question, entry->DisplayStringId);
    } else {
      AppendGoto(DescriptionForm(Context), entry->DisplayStringId, kBlankHelp, EFI_IFR_FLAG_CALLBACK, question);
    }
  }
  return UpdateFormArea(Context->FeHiiHandle, &kExplorerFormsGuid, explorer_form::FileExplorer);
}

BOOLEAN UpdateFileExplorer(MaintenanceContext* Context, UINT16 Key) {
  const UINTN index = Key & ~kEntryKeyBit;
  if (Context->ExplorerView == ViewNotBuilt) {
    FreeMenu(&gFileSystemMenu);
    BuildFileSystemMenu();
    AssignMenuStrings(Context->FeHiiHandle, &gFileSystemMenu);
    ShowExplorerList(Context, &gFileSystemMenu);
    Context->ExplorerView = ViewFileSystems;
    return FALSE;
  }

  MenuList* menu = Context->ExplorerView == ViewFileSystems ? &gFileSystemMenu
                   : Context->ExplorerView == ViewDirectory ? &gDirectoryMenu
                                                            : nullptr;
  MenuEntry* entry = menu != nullptr ? MenuEntryAt(menu, index) : nullptr;
  if (entry == nullptr || entry->Context == nullptr) return TRUE;
  auto* file = static_cast<FileContext*>(entry->Context);

  if (file->IsDir) {
    Context->ExplorerView = ViewDirectory;
    ListRemove(&entry->Link);
    ListInitialize(&entry->Link);
    if (menu->Count != 0) --menu->Count;
    FreeMenu(&gDirectoryMenu);
    EFI_STATUS status = BuildDirectoryMenu(Context, entry);
    FreeMenuEntry(entry);
    if (EFI_ERROR(status)) return TRUE;
    AssignMenuStrings(Context->FeHiiHandle, &gDirectoryMenu);
    ShowExplorerList(Context, &gDirectoryMenu);
    return FALSE;
  }

  switch (Context->ExplorerState) {
    case ExplorerBootFromFile:
      LetScreenGo();
      BootFromFile(file);
      return FALSE;
    case ExplorerAddBootOption:
    case ExplorerAddDriverOption: TakeFileForOption(Context, entry); return FALSE;
    default: return FALSE;
  }
}
