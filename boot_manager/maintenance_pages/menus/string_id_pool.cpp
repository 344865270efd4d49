// The session's string id pools and the assignment of new HII strings to the entries of
// a menu.
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "boot_manager/maintenance_pages/session/maintenance_context.h"
#include "support/hii/hii_strings.h"
#include "support/memory/pool.h"

UINT16 GetStringIdFromPool(StringIdPool* Pool) {
  if (Pool->CurrentNode != nullptr && Pool->CurrentNode->Next != nullptr) {
    Pool->CurrentNode = Pool->CurrentNode->Next;
    return Pool->CurrentNode->StringId;
  }
  auto* node = static_cast<StringIdNode*>(PoolAllocZeroed(sizeof(StringIdNode)));
  if (node == nullptr) return 0;
  EFI_HII_HANDLE hii = gMaintenanceContext != nullptr ? gMaintenanceContext->BmmHiiHandle : nullptr;
  node->StringId = SetHiiString(hii, 0, u" ");
  ++Pool->TotalNodes;
  if (Pool->ListHead == nullptr) {
    Pool->ListHead = node;
  } else {
    Pool->CurrentNode->Next = node;
  }
  Pool->CurrentNode = node;
  return node->StringId;
}

void FreeStringIdPools() {
  if (gStringIdPools == nullptr) return;
  for (UINTN i = 0; i < kStringIdPoolCount; ++i) {
    StringIdNode* node = gStringIdPools[i].ListHead;
    while (node != nullptr) {
      StringIdNode* next = node->Next;
      PoolFree(node);
      node = next;
    }
  }
  PoolFree(gStringIdPools);
  gStringIdPools = nullptr;
}

EFI_STATUS AssignMenuStrings(EFI_HII_HANDLE HiiHandle, MenuList* Menu) {
  ListEntry* head = &Menu->Head;
  for (ListEntry* link = head->ForwardLink; link != head; link = link->ForwardLink) {
    MenuEntry* entry = MenuEntryOfLink(link);
    entry->DisplayStringId = SetHiiString(HiiHandle, 0, entry->DisplayString != nullptr ? entry->DisplayString : u"");
    entry->HelpStringId =
        entry->HelpString != nullptr ? SetHiiString(HiiHandle, 0, entry->HelpString) : entry->DisplayStringId;
  }
  return EFI_SUCCESS;
}
