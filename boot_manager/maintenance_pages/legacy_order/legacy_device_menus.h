// The five legacy device menus, one per BBS device class, from the legacy BIOS's BBS
// table; the order page of each class, the edit that keeps a page a permutation of its
// devices, and the commit into LegacyDevOrder.
#pragma once

#include "boot_manager/maintenance_pages/session/maintenance_context.h"
#include "uefi/hii/ifr.h"
#include "uefi/status.h"

// Empties the five menus and, when the platform has a legacy BIOS, fills them with a
// kind-9 entry per device of the BBS table (in table order; empty slots, devices not to
// boot from and devices of other classes are left out), each named by its legacy
// description. Without a legacy BIOS the menus stay empty (EFI_SUCCESS). A failing
// GetBbsInfo is returned; when memory runs out the menus are emptied again and
// EFI_OUT_OF_RESOURCES is returned.
EFI_STATUS BuildLegacyDeviceMenus();

// Builds the order page Page (0x1019 to 0x101D): one position question per device the
// class's LegacyDevOrder record and menu both hold, each offering the class's devices
// and "Disabled"; BmmData's positions start as the record orders them, disabled ones
// marked in the disable map. Without the variable or the record the page holds only its
// trailer.
void BuildLegacyOrderPage(EFI_FORM_ID Page, MaintenanceContext* Context);

// The browser proposes Value for the position question QuestionId (0x1606 to 0x17F9).
// The class's positions in BmmData are rearranged so that the page stays a permutation
// of its devices with the disabled ones gathered at the end, BmmOldData and the disable
// map follow, and Value gets the byte its position ends up holding.
void EditLegacyOrder(EFI_QUESTION_ID QuestionId, MaintenanceContext* Context, EFI_IFR_TYPE_VALUE* Value);

// Writes the order of the page the user came from (PreviousPageId) into its class's
// LegacyDevOrder record: the enabled positions in page order, then the disabled devices
// as (index | 0xFF00) in the order the record held them. EFI_NOT_FOUND (nothing
// written) without the variable or the record, EFI_VOLUME_CORRUPTED for a malformed
// variable. BootOrder is then written back unchanged, so that the platform rebuilds its
// legacy boot options; its status is the result (EFI_OUT_OF_RESOURCES without
// BootOrder). The boot option menu is rebuilt.
EFI_STATUS CommitLegacyOrder(MaintenanceContext* Context);
