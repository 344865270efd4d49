// Device kind "boot-device-priority": the platform's boot device priority policy.
//
//   { "kind": "boot-device-priority",
//     "position": 0,            // where FindInsertPosition puts a new option
//     "priority": 256,          // GetPriority for firmware-created options
//     "user_priority": 512 }    // GetPriority for user-made options
#include "sim/boot_services/boot_services.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "uefi/protocols/boot_device_priority.h"

namespace sim {
namespace {

// Answers two policy questions with values fixed when the device is built. The static protocol
// functions find their device through Of, check the arguments, write the answer and append it to
// calls_, which Report copies into the run report. Refused calls are not logged there.
class BootDevicePriorityDevice : public Device {
 public:
  BootDevicePriorityDevice(std::string name, UINTN position, UINT32 priority, UINT32 user_priority)
      : Device("boot-device-priority", std::move(name)),
        position_(position),
        priority_(priority),
        user_priority_(user_priority) {
    protocol_.FindInsertPosition = FindInsertPosition;
    protocol_.GetPriority = GetPriority;
  }

  void Install(Platform& platform) override {
    // The installed interface is a member of this object, so the device must outlive its use by
    // callers.
    platform.Boot().InstallOnNewHandle(kBootDevicePriorityProtocolGuid, &protocol_);
  }
  void Report(nlohmann::json& section) const override { section["calls"] = calls_; }

 private:
  // The callbacks get no context but This, so the owner is found by comparing its address with the
  // protocol of each device of this type. The call is counted before the search, so an unknown
  // This still shows up in the statistics; it then yields null, as does having no active platform.
  static BootDevicePriorityDevice* Of(BootDevicePriorityProtocol* This, const char* member) {
    Platform* platform = Platform::Active();
    if (platform == nullptr) return nullptr;
    platform->Stats().Count(std::string("BootDevicePriority.") + member);
    for (const auto& device : platform->Devices())
      if (auto* typed = dynamic_cast<BootDevicePriorityDevice*>(device.get()); typed && &typed->protocol_ == This)
        return typed;
    return nullptr;
  }
  static EFI_STATUS EFIAPI FindInsertPosition(BootDevicePriorityProtocol* This, EFI_DEVICE_PATH_PROTOCOL* Path,
                                              UINT16* Order, UINTN, UINTN Count, UINT16 Number, UINTN* Position) {
    auto* device = Of(This, "FindInsertPosition");
    // The answer below is capped at Count, so a configured position of 3 with 2 options gives 2,
    // the place after the last one. Path is required but not examined.
    if (device == nullptr || Position == nullptr || Path == nullptr) return EFI_INVALID_PARAMETER;
    *Position = device->position_ < Count ? device->position_ : Count;
    device->calls_.push_back({{"member", "FindInsertPosition"}, {"number", Number}, {"count", Count},
                              {"position", *Position}});
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetPriority(BootDevicePriorityProtocol* This, BOOLEAN UserMade,
                                       EFI_DEVICE_PATH_PROTOCOL* Path, UINT32* Priority) {
    auto* device = Of(This, "GetPriority");
    // Nothing is written to Priority unless the arguments pass. After that, UserMade alone decides
    // which of the two values is returned.
    if (device == nullptr || Priority == nullptr || Path == nullptr) return EFI_INVALID_PARAMETER;
    *Priority = UserMade ? device->user_priority_ : device->priority_;
    device->calls_.push_back({{"member", "GetPriority"}, {"user_made", UserMade != 0}, {"priority", *Priority}});
    return EFI_SUCCESS;
  }

  BootDevicePriorityProtocol protocol_{};
  UINTN position_;
  UINT32 priority_;
  UINT32 user_priority_;
  // Starts as an empty array so that a run without calls reports [] and not null.
  nlohmann::json calls_ = nlohmann::json::array();
};

// An entry without the optional keys gets position 0 and the priorities 0x100 (256) and 0x200
// (512).
std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "position", "priority", "user_priority"});
  return std::make_unique<BootDevicePriorityDevice>(
      name, config.UnsignedOr("position", 0, 0xFFFF), static_cast<UINT32>(config.UnsignedOr("priority", 0x100, UINT32_MAX)),
      static_cast<UINT32>(config.UnsignedOr("user_priority", 0x200, UINT32_MAX)));
}
REGISTER_DEVICE_KIND("boot-device-priority", Make);

}  // namespace
}  // namespace sim
