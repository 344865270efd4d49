// Device kind "platform-services": publishes PlatformServicesProtocol, the platform's
// packed table of services, with the members the system calls. Every call is recorded.
//
//   { "kind": "platform-services",
//     "settings": [ { "setting": 19, "instance": 1, "answer": 1 } ],  // others answer 0
//     "boot_mode": 0 }
#include <map>
#include <utility>

#include "sim/boot_services/boot_services.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "uefi/protocols/platform_services.h"

namespace sim {
namespace {

// Fills a protocol table with static functions that answer from configured values and log what
// they were asked. The functions get no usable object pointer from their callers, so each one
// finds its device through the active platform. The settings and the boot mode are fixed at
// construction, while the call log grows with use and becomes the report.
class PlatformServicesDevice : public Device {
 public:
  PlatformServicesDevice(std::string name, std::map<std::pair<UINT32, UINT32>, UINT8> settings, UINT8 boot_mode)
      : Device("platform-services", std::move(name)), settings_(std::move(settings)), boot_mode_(boot_mode) {
    protocol_.EnumerationEnded = EnumerationEnded;
    protocol_.GetVendorDeviceKind = GetVendorDeviceKind;
    protocol_.EnumerationEnding = EnumerationEnding;
    protocol_.QuerySetting = QuerySetting;
    protocol_.GetBootMode = GetBootMode;
  }

  void Install(Platform& platform) override {
    platform.Boot().InstallOnNewHandle(kPlatformServicesProtocolGuid, &protocol_);
  }
  void Report(nlohmann::json& section) const override { section["calls"] = calls_; }

 private:
  // Gives null when no platform is active or it has no device of this kind, and counts the call
  // only when a device is found. With several such devices, calls made through any of their tables
  // reach the one FirstDevice returns.
  static PlatformServicesDevice* Active(const char* member) {
    Platform* platform = Platform::Active();
    auto* device = platform ? platform->FirstDevice<PlatformServicesDevice>() : nullptr;
    if (device != nullptr) platform->Stats().Count(std::string("PlatformServices.") + member);
    return device;
  }

  // Reports success even without a device; only the log entry depends on finding one.
  static EFI_STATUS EFIAPI EnumerationEnded(PlatformServicesProtocol*) {
    if (auto* d = Active("EnumerationEnded")) d->calls_.push_back({{"member", "EnumerationEnded"}});
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI EnumerationEnding(PlatformServicesProtocol*) {
    if (auto* d = Active("EnumerationEnding")) d->calls_.push_back({{"member", "EnumerationEnding"}});
    return EFI_SUCCESS;
  }
  static UINT16 EFIAPI GetVendorDeviceKind(EFI_DEVICE_PATH_PROTOCOL*) {
    if (auto* d = Active("GetVendorDeviceKind")) d->calls_.push_back({{"member", "GetVendorDeviceKind"}});
    return 0;
  }
  static UINT8 EFIAPI QuerySetting(UINT32 Setting, UINT32 Instance) {
    auto* d = Active("QuerySetting");
    if (d == nullptr) return 0;
    // Setting and instance form one key, so setting 19 with instance 1 says nothing about setting
    // 19 with instance 0, which answers 0 unless it is listed too.
    auto found = d->settings_.find({Setting, Instance});
    const UINT8 answer = found == d->settings_.end() ? 0 : found->second;
    d->calls_.push_back({{"member", "QuerySetting"}, {"setting", Setting}, {"instance", Instance}, {"answer", answer}});
    return answer;
  }
  static EFI_STATUS EFIAPI GetBootMode(UINT8* BootMode) {
    auto* d = Active("GetBootMode");
    // A null BootMode is refused after Active has counted the call, so such a call shows in the
    // statistics but not in calls_.
    if (d == nullptr || BootMode == nullptr) return EFI_INVALID_PARAMETER;
    d->calls_.push_back({{"member", "GetBootMode"}, {"answer", d->boot_mode_}});
    *BootMode = d->boot_mode_;
    return EFI_SUCCESS;
  }

  // Callers hold the address of this member, so the device must stay in place while the protocol
  // is installed.
  PlatformServicesProtocol protocol_{};
  std::map<std::pair<UINT32, UINT32>, UINT8> settings_;
  UINT8 boot_mode_;
  // Starting as an array makes the report show an empty list rather than null when nothing was
  // called.
  nlohmann::json calls_ = nlohmann::json::array();
};

std::unique_ptr<Device> MakePlatformServices(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "settings", "boot_mode"});
  std::map<std::pair<UINT32, UINT32>, UINT8> settings;
  if (auto list = config.Get("settings")) {
    for (const ConfigNode& item : list->Items()) {
      item.AllowOnly({"setting", "instance", "answer"});
      // Assigning through the key means that a repeated setting and instance pair keeps the last
      // answer listed.
      settings[{static_cast<UINT32>(item["setting"].Unsigned(UINT32_MAX)),
                static_cast<UINT32>(item["instance"].Unsigned(UINT32_MAX))}] =
          static_cast<UINT8>(item["answer"].Unsigned(0xFF));
    }
  }
  return std::make_unique<PlatformServicesDevice>(name, std::move(settings),
                                                  static_cast<UINT8>(config.UnsignedOr("boot_mode", 0, 0xFF)));
}
REGISTER_DEVICE_KIND("platform-services", MakePlatformServices);

}  // namespace
}  // namespace sim
