// What fwsim setup and fwsim run share to show the platform's setup: the formset of a
// formset or class GUID shown by the platform's forms browser, over every installed
// package list, as the platform's setup entry does.
#pragma once

#include <string>
#include <vector>

#include "sim/platform/platform.h"
#include "uefi/protocols/form_browser2.h"

namespace fwsim {

// The boot maintenance manager's class GUID, the formset setup shows unless asked.
inline constexpr EFI_GUID kMaintenanceFormsClass = {
    0x642237c7, 0x35d4, 0x472d, {0x83, 0x65, 0x12, 0xe0, 0xcc, 0xf2, 0x7a, 0x22}};

struct SetupShown {
  EFI_STATUS status = EFI_NOT_FOUND;  // SendForm's (EFI_NOT_FOUND when no forms are installed)
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  std::vector<std::string> refused;  // packages the browser could not read
};

// SendForm on `formset`, guarded: a reset or fault inside ends it with EFI_ABORTED.
// The machine must have a "hii-database" device (CommandError 2 otherwise).
SetupShown ShowSetupForms(sim::Platform& platform, const EFI_GUID& formset);

}  // namespace fwsim
