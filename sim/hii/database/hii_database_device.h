// Device kind "hii-database": the platform's HII database, string and image protocols,
// its configuration routing protocol and its forms browser (EFI_FORM_BROWSER2_PROTOCOL).
//
//   { "kind": "hii-database",
//     "form_links": [ { "formset": "642237c7-...", "forms": ["0x1022"], "opens": "1f2d63e1-..." } ] }
//
// A form link is the platform setup's own route from a goto to a form its formset does
// not define to another formset (FormBrowser::AddFormLink).
//
// The run report lists the package lists (GUID, package types, languages with their
// names and string counts), the calls that failed, the configuration strings routed
// and the forms browser's events.
#pragma once

#include <memory>
#include <vector>

#include "sim/hii/browser/form_browser.h"
#include "sim/hii/config/config_routing.h"
#include "sim/hii/database/hii_database.h"
#include "sim/hii/image/hii_image_service.h"
#include "sim/platform/device.h"

namespace sim {

class HiiDatabaseDevice : public Device {
 public:
  explicit HiiDatabaseDevice(std::string name) : Device("hii-database", std::move(name)) {}

  void Install(Platform& platform) override;
  void Report(nlohmann::json& section) const override;

  HiiDatabase& Database() { return database_; }
  const HiiDatabase& Database() const { return database_; }
  // Present once the device is installed.
  ConfigRouting* Routing() { return routing_.get(); }
  FormBrowser* Browser() { return browser_.get(); }
  HiiImageService* Images() { return images_.get(); }

  struct FormLink {
    EFI_GUID formset;
    EFI_FORM_ID form;
    EFI_GUID opens;
  };
  void AddFormLink(const FormLink& link) { links_.push_back(link); }

 private:
  HiiDatabase database_;
  std::unique_ptr<ConfigRouting> routing_;
  std::unique_ptr<FormBrowser> browser_;
  std::unique_ptr<HiiImageService> images_;
  std::vector<FormLink> links_;
};

}  // namespace sim
