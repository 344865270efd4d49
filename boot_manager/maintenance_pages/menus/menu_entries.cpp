// Menu entries and menus: creation with a context of the entry's kind, freeing with
// what each kind owns, and appending.
#include "boot_manager/maintenance_pages/menus/menu_entries.h"

#include "support/memory/pool.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

// The context lives in the entry's own pool block, behind the entry at an 8-byte
// boundary: one allocation per entry instead of two.
constexpr UINTN kContextOffset = (sizeof(MenuEntry) + 7) & ~static_cast<UINTN>(7);

UINTN ContextSize(UINTN Kind) {
  switch (Kind) {
    case kLoadOptionContextKind: return sizeof(LoadOptionContext);
    case kConsoleContextKind: return sizeof(ConsoleContext);
    case kFileContextKind: return sizeof(FileContext);
    case kHandleContextKind: return sizeof(HandleContext);
    case kTerminalContextKind: return sizeof(TerminalContext);
    case kLegacyDeviceContextKind: return sizeof(LegacyDeviceContext);
    default: return 0;
  }
}

void FreeContextBuffers(UINTN Kind, void* Context) {
  switch (Kind) {
    case kLoadOptionContextKind: {
      auto* option = static_cast<LoadOptionContext*>(Context);
      PoolFree(option->FilePathList);
      PoolFree(option->LoadOption);
      PoolFree(option->OptionalData);
      break;  // the description is the entry's DisplayString
    }
    case kConsoleContextKind: PoolFree(static_cast<ConsoleContext*>(Context)->DevicePath); break;
    case kFileContextKind: {
      auto* file = static_cast<FileContext*>(Context);
      if (!file->IsRoot) {
        PoolFree(file->DevicePath);
      } else if (file->FileHandle != nullptr) {
        file->FileHandle->Close(file->FileHandle);
      }
      // A file system's path was built for it; a load-file device's is the handle's own.
      if (file->IsRoot && !file->IsLoadFile) PoolFree(file->DevicePath);
      PoolFree(file->FileName);
      PoolFree(file->Info);
      break;
    }
    case kTerminalContextKind: PoolFree(static_cast<TerminalContext*>(Context)->DevicePath); break;
    default: break;  // handles and legacy devices own nothing besides the context
  }
}

}  // namespace

MenuEntry* CreateMenuEntry(UINTN Kind) {
  UINTN contextSize = ContextSize(Kind);
  if (contextSize == 0) return nullptr;
  auto* block = static_cast<UINT8*>(PoolAllocZeroed(kContextOffset + contextSize));
  if (block == nullptr) return nullptr;
  auto* entry = reinterpret_cast<MenuEntry*>(block);
  entry->Signature = kMenuEntrySignature;
  entry->ContextKind = Kind;
  entry->Context = block + kContextOffset;
  ListInitialize(&entry->Link);
  return entry;
}

void FreeMenuEntry(MenuEntry* Entry) {
  if (Entry == nullptr) return;
  if (Entry->Context != nullptr) {
    FreeContextBuffers(Entry->ContextKind, Entry->Context);
    if (Entry->Context != reinterpret_cast<UINT8*>(Entry) + kContextOffset) PoolFree(Entry->Context);
  }
  PoolFree(Entry->DisplayString);
  PoolFree(Entry->HelpString);
  PoolFree(Entry);
}

void FreeMenu(MenuList* Menu) {
  ListEntry* head = &Menu->Head;
  while (!ListIsEmpty(head)) {
    ListEntry* link = head->ForwardLink;
    ListRemove(link);
    FreeMenuEntry(MenuEntryOfLink(link));
  }
  Menu->Count = 0;
}

void AppendMenuEntry(MenuList* Menu, MenuEntry* Entry) { ListInsertTail(&Menu->Head, &Entry->Link); }
