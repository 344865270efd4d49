// Device kind "console-control": the platform's switch between the graphics and the
// text screen of the console (ConsoleControlProtocol). It records every switch.
//
//   { "kind": "console-control", "name": "console-control" }
#include "sim/boot_services/boot_services.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "uefi/protocols/console_control.h"

namespace sim {
namespace {

class ConsoleControlDevice : public Device {
 public:
  explicit ConsoleControlDevice(std::string name) : Device("console-control", std::move(name)) {
    protocol_.SetScreenMode = SetScreenMode;
  }
  void Install(Platform& platform) override {
    platform.Boot().InstallOnNewHandle(kConsoleControlProtocolGuid, &protocol_);
  }
  void Report(nlohmann::json& section) const override { section["screen_modes"] = modes_; }

 private:
  static EFI_STATUS EFIAPI SetScreenMode(ConsoleControlProtocol* This, UINTN Mode) {
    Platform* platform = Platform::Active();
    auto* device = platform ? platform->FirstDevice<ConsoleControlDevice>() : nullptr;
    if (device == nullptr || This != &device->protocol_) return EFI_INVALID_PARAMETER;
    platform->Stats().Count("ConsoleControl.SetScreenMode");
    device->modes_.push_back(Mode == kConsoleScreenText ? "text" : "graphics");
    return EFI_SUCCESS;
  }

  ConsoleControlProtocol protocol_{};
  nlohmann::json modes_ = nlohmann::json::array();
};

std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name"});
  return std::make_unique<ConsoleControlDevice>(name);
}
REGISTER_DEVICE_KIND("console-control", Make);

}  // namespace
}  // namespace sim
