// The menus of a session, built in order when the session starts.
#include "boot_manager/maintenance_pages/consoles/console_menus.h"
#include "boot_manager/maintenance_pages/legacy_order/legacy_device_menus.h"
#include "boot_manager/maintenance_pages/menus/menu_builders.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"

void BuildAllMenus(MaintenanceContext* Context) {
  ListInitialize(&gBootOptionMenu.Head);
  BuildBootOptionMenu(Context);
  ListInitialize(&gDriverOptionMenu.Head);
  BuildDriverOptionMenu(Context);

  MenuList* const legacyMenus[] = {&gLegacyFloppyMenu, &gLegacyHardDiskMenu, &gLegacyCdRomMenu, &gLegacyNetworkMenu,
                                   &gLegacyBevMenu};
  for (MenuList* legacy : legacyMenus) {
    ListInitialize(&legacy->Head);
    legacy->Count = 0;
  }
  BuildLegacyDeviceMenus();

  ListInitialize(&gFileSystemMenu.Head);
  ListInitialize(&gDriverHandleMenu.Head);
  gDriverHandleMenu.Count = 0;
  BuildDriverHandleMenu(Context);

  MenuList* const otherMenus[] = {&gDirectoryMenu, &gConsoleInputMenu, &gConsoleOutputMenu, &gStandardErrorMenu,
                                  &gTerminalMenu};
  for (MenuList* menu : otherMenus) {
    ListInitialize(&menu->Head);
    menu->Count = 0;
  }
  BuildTerminalMenu();
  // A console menu that cannot be built stays empty; the pages show the others.
  (void)BuildConsoleMenu(kConsoleInputMenuKind);
  (void)BuildConsoleMenu(kConsoleOutputMenuKind);
  (void)BuildConsoleMenu(kStandardErrorMenuKind);
}
