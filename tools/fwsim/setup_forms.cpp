/*
 * Gathers the package lists that hold installed formsets and passes them to the forms browser's
 * SendForm in one guarded call.
 */
#include "tools/fwsim/setup_forms.h"

#include <algorithm>

#include "sim/hii/browser/form_browser.h"
#include "sim/hii/database/hii_database_device.h"
#include "tools/fwsim/arguments.h"

namespace fwsim {

SetupShown ShowSetupForms(sim::Platform& platform, const EFI_GUID& formset) {
  auto* hii = platform.FirstDevice<sim::HiiDatabaseDevice>();
  if (hii == nullptr)
    throw CommandError(2, platform.Description().file_name + ": the machine has no \"hii-database\" device");
  sim::FormBrowser& browser = *hii->Browser();
  SetupShown shown;
  std::vector<EFI_HII_HANDLE> handles;
  // A package list with several formsets appears once for each, but its handle is passed only
  // once, in first-seen order.
  for (const auto& installed : browser.InstalledFormSets(&shown.refused))
    if (std::find(handles.begin(), handles.end(), installed.handle) == handles.end())
      handles.push_back(installed.handle);
  // The status is still its initial EFI_NOT_FOUND here.
  if (handles.empty()) return shown;
  EFI_FORM_BROWSER2_PROTOCOL* protocol = browser.Protocol();
  EFI_GUID wanted = formset;
  shown.status = platform.RunGuarded([&] {
    return protocol->SendForm(protocol, handles.data(), handles.size(), &wanted, 0, nullptr, &shown.request);
  });
  return shown;
}

}  // namespace fwsim
