// Creating and freeing menu entries and whole menus, and the string ids that make an
// entry's texts visible on a page (the session's string id pools and fresh HII strings).
#pragma once

#include "boot_manager/maintenance_pages/menus/menu_types.h"
#include "uefi/hii/packages.h"
#include "uefi/status.h"

// A zeroed entry with a zeroed context of Kind, in one pool block; null (nothing left
// allocated) for an unknown kind or when memory runs out.
MenuEntry* CreateMenuEntry(UINTN Kind);
// Frees the context's own buffers, the context, both texts and the entry.
void FreeMenuEntry(MenuEntry* Entry);
// Unlinks and frees every entry; the menu is empty afterwards.
void FreeMenu(MenuList* Menu);
// Appends Entry at the end of Menu (the count is the caller's).
void AppendMenuEntry(MenuList* Menu, MenuEntry* Entry);

// The next string id of Pool: the node after the current one when there is one, else a
// new " " string in BmmHiiHandle kept in a new node. 0 when memory or HII fails.
UINT16 GetStringIdFromPool(StringIdPool* Pool);
// Frees every node of the session's pools and the pool array (the strings stay in the
// HII database).
void FreeStringIdPools();

// Gives every entry of Menu new strings in HiiHandle: DisplayStringId for its
// DisplayString, HelpStringId for its HelpString (or the display id when it has none).
EFI_STATUS AssignMenuStrings(EFI_HII_HANDLE HiiHandle, MenuList* Menu);
