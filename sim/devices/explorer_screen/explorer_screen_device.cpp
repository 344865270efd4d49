#include "sim/devices/explorer_screen/explorer_screen_device.h"

#include <cstdio>

#include "sim/boot_services/boot_services.h"
#include "sim/platform/platform.h"

namespace sim {

ExplorerScreenDevice::ExplorerScreenDevice(std::string name, UINT8 keep_screen)
    : Device("explorer-screen", std::move(name)) {
  protocol_.Show = Show;
  protocol_.Hide = Hide;
  protocol_.SetWindow = SetWindow;
  protocol_.Release = Release;
  protocol_.SetState = SetState;
  protocol_.GetState = GetState;
  state_.KeepScreen = keep_screen;
}

void ExplorerScreenDevice::Install(Platform& platform) {
  platform.Boot().InstallOnNewHandle(kExplorerScreenProtocolGuid, &protocol_);
}

void ExplorerScreenDevice::Report(nlohmann::json& section) const {
  char flags[16];
  std::snprintf(flags, sizeof flags, "0x%08X", state_.Flags);
  section["calls"] = calls_;
  section["state"] = {{"flags", flags},
                      {"keep_screen", state_.KeepScreen},
                      {"scroll_offset", state_.ScrollOffset},
                      {"selected_item", state_.SelectedItem}};
}

ExplorerScreenDevice* ExplorerScreenDevice::Active(ExplorerScreenProtocol* This, const std::string& call) {
  Platform* platform = Platform::Active();
  auto* device = platform ? platform->FirstDevice<ExplorerScreenDevice>() : nullptr;
  if (device == nullptr || This != &device->protocol_) return nullptr;
  platform->Stats().Count("ExplorerScreen." + call.substr(0, call.find(' ')));
  device->calls_.push_back(call);
  return device;
}

EFI_STATUS EFIAPI ExplorerScreenDevice::Show(ExplorerScreenProtocol* This) {
  return Active(This, "Show") ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI ExplorerScreenDevice::Hide(ExplorerScreenProtocol* This) {
  return Active(This, "Hide") ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI ExplorerScreenDevice::Release(ExplorerScreenProtocol* This) {
  return Active(This, "Release") ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI ExplorerScreenDevice::SetWindow(ExplorerScreenProtocol* This, UINTN Width, UINTN Height) {
  return Active(This, "SetWindow " + std::to_string(Width) + "x" + std::to_string(Height)) ? EFI_SUCCESS
                                                                                           : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI ExplorerScreenDevice::SetState(ExplorerScreenProtocol* This, const ExplorerScreenState* State) {
  ExplorerScreenDevice* device = Active(This, "SetState");
  if (device == nullptr || State == nullptr) return EFI_INVALID_PARAMETER;
  device->state_ = *State;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI ExplorerScreenDevice::GetState(ExplorerScreenProtocol* This, ExplorerScreenState* State) {
  ExplorerScreenDevice* device = Active(This, "GetState");
  if (device == nullptr || State == nullptr) return EFI_INVALID_PARAMETER;
  *State = device->state_;
  return EFI_SUCCESS;
}

namespace {

std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "keep_screen"});
  const UINT8 keep = config.Get("keep_screen") ? static_cast<UINT8>(config["keep_screen"].Unsigned(0xFF)) : 0;
  return std::make_unique<ExplorerScreenDevice>(name, keep);
}
REGISTER_DEVICE_KIND("explorer-screen", Make);

}  // namespace
}  // namespace sim
