// The builders of the session's menus: all of them in order at session start, and the
// boot option, driver option and driver handle menus from the variables and handles.
#pragma once

#include "boot_manager/maintenance_pages/menus/menu_types.h"
#include "uefi/status.h"

struct MaintenanceContext;

// Every menu of a session, in order: boot options, driver options, the five legacy
// device menus, driver handles, then terminals and the three console menus. The
// builders' results are not examined.
void BuildAllMenus(MaintenanceContext* Context);

// The active boot options of BootOrder, in its order, each marked when BootNext names
// it. Numbers without a readable, well-formed Boot#### are skipped. EFI_NOT_FOUND
// without BootOrder, EFI_OUT_OF_RESOURCES when memory runs out (the entries built
// so far stay).
EFI_STATUS BuildBootOptionMenu(MaintenanceContext* Context);
// The same over DriverOrder; inactive driver options are listed too.
EFI_STATUS BuildDriverOptionMenu(MaintenanceContext* Context);
// Every handle with a device path that carries neither a simple file system nor a load
// file protocol.
EFI_STATUS BuildDriverHandleMenu(MaintenanceContext* Context);
