#include "sim/hii/database/hii_database_device.h"

#include "sim/boot_services/boot_services.h"
#include "sim/core/status_names.h"
#include "sim/machine/config_node.h"
#include "sim/platform/platform.h"

namespace sim {
namespace {

std::string PackageTypeName(std::uint8_t type) {
  switch (type) {
    case EFI_HII_PACKAGE_TYPE_GUID: return "guid";
    case EFI_HII_PACKAGE_FORMS: return "forms";
    case EFI_HII_PACKAGE_STRINGS: return "strings";
    case EFI_HII_PACKAGE_FONTS: return "fonts";
    case EFI_HII_PACKAGE_IMAGES: return "images";
    case EFI_HII_PACKAGE_SIMPLE_FONTS: return "simple fonts";
    case EFI_HII_PACKAGE_DEVICE_PATH: return "device path";
    case EFI_HII_PACKAGE_KEYBOARD_LAYOUT: return "keyboard layout";
    case EFI_HII_PACKAGE_ANIMATIONS: return "animations";
    // Unnamed types show their number. to_string promotes the byte to int, so it prints as digits
    // and not as a character.
    default: return "type " + std::to_string(type);
  }
}

}  // namespace

void HiiDatabaseDevice::Install(Platform& platform) {
  platform.Boot().InstallOnNewHandle(EFI_HII_DATABASE_PROTOCOL_GUID, database_.DatabaseProtocol());
  platform.Boot().InstallOnNewHandle(EFI_HII_STRING_PROTOCOL_GUID, database_.StringProtocol());
  routing_ = std::make_unique<ConfigRouting>(platform.Boot(), database_);
  browser_ = std::make_unique<FormBrowser>(platform, database_, *routing_);
  for (const FormLink& link : links_) browser_->AddFormLink(link.formset, link.form, link.opens);
  platform.Boot().InstallOnNewHandle(EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, routing_->Protocol());
  platform.Boot().InstallOnNewHandle(EFI_FORM_BROWSER2_PROTOCOL_GUID, browser_->Protocol());
  images_ = std::make_unique<HiiImageService>(database_);
  platform.Boot().InstallOnNewHandle(EFI_HII_IMAGE_PROTOCOL_GUID, images_->Protocol());
}

void HiiDatabaseDevice::Report(nlohmann::json& section) const {
  nlohmann::json lists = nlohmann::json::array();
  for (const auto& list : database_.Lists()) {
    nlohmann::json packages = nlohmann::json::array();
    nlohmann::json languages = nlohmann::json::array();
    for (const auto& package : list.packages) {
      packages.push_back(PackageTypeName(package.type));
      if (!package.strings) continue;
      auto name = package.strings->strings.find(package.strings->language_name);
      languages.push_back({{"language", package.strings->language},
                           {"name", name == package.strings->strings.end() ? "" : Utf16ToUtf8(name->second)},
                           {"strings", package.strings->strings.size()}});
    }
    nlohmann::json changed = nlohmann::json::array();
    for (const auto& change : database_.Changes())
      if (change.handle == list.handle)
        changed.push_back({{"language", change.language}, {"id", change.id}, {"text", Utf16ToUtf8(change.text)}});
    lists.push_back({{"guid", FormatGuid(list.guid)},
                     {"packages", packages},
                     {"languages", languages},
                     {"changed_strings", changed}});
  }
  section["package_lists"] = lists;
  nlohmann::json failures = nlohmann::json::array();
  for (const auto& call : database_.Calls())
    if (EFI_ERROR(call.status) && call.status != EFI_BUFFER_TOO_SMALL)
      failures.push_back({{"member", call.member}, {"status", StatusName(call.status)}, {"detail", call.detail}});
  section["failed_calls"] = failures;
  if (routing_ == nullptr) return;
  nlohmann::json routed = nlohmann::json::array();
  for (const auto& call : routing_->Calls()) {
    if (call.member == "BlockToConfig" || call.member == "ConfigToBlock") {
      if (!EFI_ERROR(call.status)) continue;  // conversions are counted, only refusals are listed
    }
    nlohmann::json entry = {
        {"member", call.member}, {"status", StatusName(call.status)}, {"text", Utf16ToUtf8(call.text)}};
    if (EFI_ERROR(call.status)) entry["progress"] = call.progress;
    if (!call.error.empty()) entry["error"] = call.error;
    routed.push_back(std::move(entry));
  }
  section["configuration_routing"] = routed;
  section["forms_browser"] = browser_->Events();
  section["refused_image_packages"] = images_->Errors();
}

namespace {

std::unique_ptr<Device> MakeHiiDatabase(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "form_links"});
  auto device = std::make_unique<HiiDatabaseDevice>(name);
  if (auto links = config.Get("form_links")) {
    for (const ConfigNode& link : links->Items()) {
      link.AllowOnly({"formset", "forms", "opens"});
      const EFI_GUID formset = link["formset"].Guid();
      const EFI_GUID opens = link["opens"].Guid();
      for (const ConfigNode& form : link["forms"].Items())
        device->AddFormLink({formset, static_cast<EFI_FORM_ID>(form.Unsigned(0xFFFF)), opens});
    }
  }
  return device;
}
REGISTER_DEVICE_KIND("hii-database", MakeHiiDatabase);

}  // namespace
}  // namespace sim
