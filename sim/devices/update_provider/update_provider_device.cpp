/*
 * Plays a firmware update from a script: a configuration entry is parsed into the script, and the
 * device publishes a protocol that answers from it. The protocol functions carry no context, so
 * static functions forward each call to the provider held in a file-wide pointer. Install sets
 * that pointer and the platform used for time and statistics, so it has to run before a call can
 * get through. Calls and callback results pile up in the device until Report writes them out.
 */
#include "sim/devices/update_provider/update_provider_device.h"

#include <algorithm>

#include "sim/boot_services/boot_services.h"
#include "sim/core/status_names.h"
#include "sim/platform/platform.h"
#include "sim/scenario/parse_status.h"

namespace sim {
namespace {

constexpr std::size_t kNameCharacters = kUpdateDeviceNameBytes / sizeof(CHAR16);

// The members take no interface pointer, so they serve the provider installed last.
UpdateProviderDevice* gActiveProvider = nullptr;

// The dereference at the end relies on Fail not returning for an unknown name.
EFI_STATUS StatusOf(const ConfigNode& node) {
  const auto status = ParseStatusName(node.String());
  if (!status) node.Fail("expected a status name such as \"EFI_SUCCESS\" or \"EFI_DEVICE_ERROR\"");
  return *status;
}

std::unique_ptr<Device> MakeUpdateProvider(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "device_name", "name_status", "progress", "milliseconds_per_step", "status"});
  UpdateProviderScript script;
  script.device_name = config["device_name"].Utf16();
  if (script.device_name.size() > kNameCharacters) {
    config["device_name"].Fail("at most 40 characters fit the application's name buffer");
  }
  if (auto status = config.Get("name_status")) script.name_status = StatusOf(*status);
  if (auto status = config.Get("status")) script.status = StatusOf(*status);
  // A missing list gives eleven reports, 0 to 100, while an empty list stays empty, so StartUpdate
  // then makes no callback.
  if (auto progress = config.Get("progress")) {
    for (const ConfigNode& step : progress->Items())
      script.progress.push_back(static_cast<std::uint32_t>(step.Unsigned(0xFFFFFFFF)));
  } else {
    for (std::uint32_t percent = 0; percent <= 100; percent += 10) script.progress.push_back(percent);
  }
  // At the limit of one hour, the multiplication by 1000000 in StartUpdate gives 3.6e12, far
  // inside 64 bits.
  script.milliseconds_per_step = config.UnsignedOr("milliseconds_per_step", 0, 3600 * 1000);
  return std::make_unique<UpdateProviderDevice>(name, std::move(script));
}

REGISTER_DEVICE_KIND("update-provider", MakeUpdateProvider);

}  // namespace

// Stays outside the unnamed namespace, since the header befriends sim::UpdateProviderCalls to let
// it reach the private members.
struct UpdateProviderCalls {
  static EFI_STATUS EFIAPI GetDeviceName(CHAR16* Buffer) {
    return gActiveProvider ? gActiveProvider->GetDeviceName(Buffer) : EFI_NOT_READY;
  }
  static EFI_STATUS EFIAPI StartUpdate(UPDATE_PROGRESS_CALLBACK ProgressCallback) {
    return gActiveProvider ? gActiveProvider->StartUpdate(ProgressCallback) : EFI_NOT_READY;
  }
};

UpdateProviderDevice::UpdateProviderDevice(std::string name, UpdateProviderScript script)
    : Device("update-provider", std::move(name)),
      script_(std::move(script)),
      protocol_{UpdateProviderCalls::GetDeviceName, UpdateProviderCalls::StartUpdate} {}

UpdateProviderDevice::~UpdateProviderDevice() {
  // A provider installed later may own the pointer by now, and it must go on being served.
  if (gActiveProvider == this) gActiveProvider = nullptr;
}

void UpdateProviderDevice::Install(Platform& platform) {
  platform_ = &platform;
  gActiveProvider = this;
  platform.Boot().InstallOnNewHandle(UPDATE_PROVIDER_PROTOCOL_GUID, &protocol_);
}

EFI_STATUS UpdateProviderDevice::GetDeviceName(CHAR16* buffer) {
  // Counting and observing come before the checks, so refused calls are recorded too.
  platform_->Stats().Count("UpdateProvider.GetDeviceName");
  ++name_calls_;
  if (observer_) observer_(ProviderEvent::DeviceNameAsked, 0);
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (script_.name_status != EFI_SUCCESS) return script_.name_status;
  // The name buffer is 80 bytes: the name and, when there is room, its terminator.
  const std::size_t length = std::min(script_.device_name.size(), kNameCharacters);
  std::copy_n(script_.device_name.begin(), length, buffer);
  if (length < kNameCharacters) buffer[length] = 0;
  return EFI_SUCCESS;
}

EFI_STATUS UpdateProviderDevice::StartUpdate(UPDATE_PROGRESS_CALLBACK callback) {
  platform_->Stats().Count("UpdateProvider.StartUpdate");
  ++update_calls_;
  if (observer_) observer_(ProviderEvent::UpdateStarted, 0);
  if (callback == nullptr) return EFI_INVALID_PARAMETER;
  for (std::uint32_t percent : script_.progress) {
    // Time passes before each report: six steps of 500 ms put the last callback 3 s after the
    // start.
    platform_->Boot().AdvanceTime(script_.milliseconds_per_step * 1000000);
    const EFI_STATUS status = callback(percent);
    // A failing status is only recorded; the remaining steps still run and the scripted status is
    // returned.
    progress_calls_.push_back({percent, status});
    if (observer_) observer_(ProviderEvent::ProgressReported, percent);
  }
  return script_.status;
}

void UpdateProviderDevice::Report(nlohmann::json& section) const {
  section["device_name_calls"] = name_calls_;
  section["update_calls"] = update_calls_;
  nlohmann::json reports = nlohmann::json::array();
  for (const ProgressCall& call : progress_calls_) {
    reports.push_back({{"percent", call.percent}, {"status", StatusName(call.status)}});
  }
  section["progress_reports"] = reports;
}

}  // namespace sim
