// Device kind "device-path-to-text": the platform publishes EFI_DEVICE_PATH_TO_TEXT_PROTOCOL
// with the UEFI text forms. Machines without this entry have no such protocol, so the
// driver's built-in converter is used there.
//
//   { "kind": "device-path-to-text" }
#include "uefi/protocols/device_path_to_text.h"
#include "sim/boot_services/boot_services.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "sim/protocols/firmware_pool.h"
#include "sim/protocols/uefi_path_text.h"

namespace sim {
namespace {

// The protocol's functions are static because a firmware interface passes no object; they find
// their device again through the active platform. Install hands out the address of `protocol_`, so
// the device must live as long as image code may call it.
class DevicePathToTextDevice : public Device {
 public:
  explicit DevicePathToTextDevice(std::string name) : Device("device-path-to-text", std::move(name)) {
    protocol_.ConvertDeviceNodeToText = ConvertDeviceNodeToText;
    protocol_.ConvertDevicePathToText = ConvertDevicePathToText;
  }

  void Install(Platform& platform) override {
    platform.Boot().InstallOnNewHandle(EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, &protocol_);
  }
  void Report(nlohmann::json& section) const override { section["conversions"] = conversions_; }

 private:
  // The call is counted before the device is looked up, so it also shows in the statistics when no
  // device is found. Without an active platform nothing is counted and the result is null.
  static DevicePathToTextDevice* Active(const char* member) {
    Platform* platform = Platform::Active();
    if (platform == nullptr) return nullptr;
    platform->Stats().Count(std::string("DevicePathToText.") + member);
    return platform->FirstDevice<DevicePathToTextDevice>();
  }

  // A missing device only means that the conversion is not logged; the caller still gets its text.
  static CHAR16* Answer(DevicePathToTextDevice* device, const std::string& text, BOOLEAN DisplayOnly,
                        BOOLEAN AllowShortcuts) {
    if (device != nullptr) {
      device->conversions_.push_back(
          {{"text", text}, {"display_only", DisplayOnly != 0}, {"allow_shortcuts", AllowShortcuts != 0}});
    }
    // Used when the text does not convert as UTF-8: each char then becomes one UTF-16 unit, so the
    // caller gets a string in that case too.
    std::u16string wide(text.begin(), text.end());
    return FirmwarePoolString(Utf8ToUtf16(text).value_or(wide));
  }

  static CHAR16* EFIAPI ConvertDeviceNodeToText(const EFI_DEVICE_PATH_PROTOCOL* DeviceNode, BOOLEAN DisplayOnly,
                                                BOOLEAN AllowShortcuts) {
    auto* device = Active("ConvertDeviceNodeToText");
    // The check follows Active, so a call with a null node is counted but does not appear among
    // the conversions.
    if (DeviceNode == nullptr) return nullptr;
    return Answer(device, UefiNodeText(DeviceNode, {DisplayOnly != 0, AllowShortcuts != 0}), DisplayOnly,
                  AllowShortcuts);
  }

  static CHAR16* EFIAPI ConvertDevicePathToText(const EFI_DEVICE_PATH_PROTOCOL* DevicePath, BOOLEAN DisplayOnly,
                                                BOOLEAN AllowShortcuts) {
    auto* device = Active("ConvertDevicePathToText");
    if (DevicePath == nullptr) return nullptr;
    return Answer(device, UefiPathText(DevicePath, {DisplayOnly != 0, AllowShortcuts != 0}), DisplayOnly,
                  AllowShortcuts);
  }

  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL protocol_{};
  nlohmann::json conversions_ = nlohmann::json::array();
};

std::unique_ptr<Device> MakeDevicePathToText(const ConfigNode& config, const std::string& name) {
  // The entry has no settings beyond its kind and an optional name.
  config.AllowOnly({"kind", "name"});
  return std::make_unique<DevicePathToTextDevice>(name);
}
REGISTER_DEVICE_KIND("device-path-to-text", MakeDevicePathToText);

}  // namespace
}  // namespace sim
