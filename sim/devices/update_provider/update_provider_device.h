// The platform's device firmware update provider, played from the machine description:
//
//   { "kind": "update-provider", "name": "ec-update",
//     "device_name": "Embedded Controller",   // written by GetDeviceName (at most 40 characters;
//                                             // a 40-character name is left without terminator)
//     "name_status": "EFI_SUCCESS",           // GetDeviceName's answer
//     "progress": [0, 10, 25, 50, 75, 100],   // percentages reported, in order (default 0, 10 .. 100)
//     "milliseconds_per_step": 500,           // virtual time the update spends before each report
//     "status": "EFI_SUCCESS" }               // StartUpdate's answer once the reports are done
//
// Every call is recorded, with the status each progress callback returned.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/platform/device.h"
#include "uefi/protocols/update_provider.h"

namespace sim {

struct UpdateProviderScript {
  std::u16string device_name;
  EFI_STATUS name_status = EFI_SUCCESS;
  std::vector<std::uint32_t> progress;
  std::uint64_t milliseconds_per_step = 0;
  EFI_STATUS status = EFI_SUCCESS;
};

// Moments a screenshot taker may want: the application asked for the device name (the
// initializing page is up), the update began (the progress page is up), a progress
// report returned.
enum class ProviderEvent { DeviceNameAsked, UpdateStarted, ProgressReported };
using ProviderObserver = std::function<void(ProviderEvent, std::uint32_t percent)>;

class UpdateProviderDevice : public Device {
 public:
  UpdateProviderDevice(std::string name, UpdateProviderScript script);
  ~UpdateProviderDevice() override;

  void Install(Platform& platform) override;
  void Report(nlohmann::json& section) const override;

  UpdateProviderProtocol* Protocol() { return &protocol_; }
  void SetObserver(ProviderObserver observer) { observer_ = std::move(observer); }

  struct ProgressCall {
    std::uint32_t percent;
    EFI_STATUS status;
  };
  std::uint64_t NameCalls() const { return name_calls_; }
  std::uint64_t UpdateCalls() const { return update_calls_; }
  const std::vector<ProgressCall>& ProgressCalls() const { return progress_calls_; }

 private:
  friend struct UpdateProviderCalls;
  EFI_STATUS GetDeviceName(CHAR16* buffer);
  EFI_STATUS StartUpdate(UPDATE_PROGRESS_CALLBACK callback);

  UpdateProviderScript script_;
  UpdateProviderProtocol protocol_;
  Platform* platform_ = nullptr;
  ProviderObserver observer_;
  std::uint64_t name_calls_ = 0;
  std::uint64_t update_calls_ = 0;
  std::vector<ProgressCall> progress_calls_;
};

}  // namespace sim
