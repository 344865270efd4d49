// The fourteen menus of a session, each an empty list from load, and the string id pools.
#include "boot_manager/maintenance_pages/menus/menu_types.h"

#define SELVANE_EMPTY_MENU(name) constinit MenuList name = {kMenuListSignature, {&name.Head, &name.Head}, 0}

SELVANE_EMPTY_MENU(gDirectoryMenu);
SELVANE_EMPTY_MENU(gFileSystemMenu);
SELVANE_EMPTY_MENU(gBootOptionMenu);
SELVANE_EMPTY_MENU(gDriverOptionMenu);
SELVANE_EMPTY_MENU(gDriverHandleMenu);
SELVANE_EMPTY_MENU(gLegacyFloppyMenu);
SELVANE_EMPTY_MENU(gLegacyHardDiskMenu);
SELVANE_EMPTY_MENU(gLegacyCdRomMenu);
SELVANE_EMPTY_MENU(gLegacyNetworkMenu);
SELVANE_EMPTY_MENU(gLegacyBevMenu);
SELVANE_EMPTY_MENU(gConsoleOutputMenu);
SELVANE_EMPTY_MENU(gConsoleInputMenu);
SELVANE_EMPTY_MENU(gStandardErrorMenu);
SELVANE_EMPTY_MENU(gTerminalMenu);

#undef SELVANE_EMPTY_MENU

constinit StringIdPool* gStringIdPools = nullptr;

MenuEntry* MenuEntryAt(MenuList* Menu, UINTN Index) {
  ListEntry* head = &Menu->Head;
  for (ListEntry* link = head->ForwardLink; link != head; link = link->ForwardLink) {
    if (Index == 0) return MenuEntryOfLink(link);
    --Index;
  }
  return nullptr;
}
