// Device kind "runtime-address-registration": the platform service that drivers give the
// addresses of variables to convert at the switch to virtual addressing. The model
// keeps the registered addresses (it never converts: the simulated OS does not switch).
//
//   { "kind": "runtime-address-registration" }
#include <algorithm>
#include <cstdio>

#include "sim/boot_services/boot_services.h"
#include "sim/core/hex_text.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "uefi/protocols/runtime_address_registration.h"

namespace sim {
namespace {

// Keeps the set of addresses now registered, together with a log of the calls that changed or
// tried to change it. The protocol functions receive only an address, so they reach the device
// through the active platform and then work on its two lists. The report writes both lists as
// hexadecimal text, which lets refused calls be told from registrations still in force.
class RuntimeAddressRegistrationDevice : public Device {
 public:
  explicit RuntimeAddressRegistrationDevice(std::string name)
      : Device("runtime-address-registration", std::move(name)) {
    protocol_.RegisterAddress = RegisterAddress;
    protocol_.UnregisterAddress = UnregisterAddress;
  }

  void Install(Platform& platform) override {
    platform.Boot().InstallOnNewHandle(kRuntimeAddressRegistrationProtocolGuid, &protocol_);
  }
  void Report(nlohmann::json& section) const override {
    nlohmann::json calls = nlohmann::json::array();
    for (const auto& [member, address] : calls_) calls.push_back({{"member", member}, {"address", Hex(address)}});
    section["calls"] = calls;
    // Created as an explicit array so that an empty list is reported as [] and not as null.
    nlohmann::json registered = nlohmann::json::array();
    for (std::uint64_t address : registered_) registered.push_back(Hex(address));
    section["registered"] = registered;
  }

 private:
  // Null means no active platform or no such device; the callers turn that into EFI_NOT_READY, and
  // the call is then neither counted nor logged.
  static RuntimeAddressRegistrationDevice* Active(const char* member) {
    Platform* platform = Platform::Active();
    auto* device = platform ? platform->FirstDevice<RuntimeAddressRegistrationDevice>() : nullptr;
    if (device != nullptr) platform->Stats().Count(std::string("RuntimeAddressRegistration.") + member);
    return device;
  }
  static EFI_STATUS EFIAPI RegisterAddress(UINT64 Address) {
    auto* device = Active("RegisterAddress");
    if (device == nullptr) return EFI_NOT_READY;
    device->calls_.push_back({"RegisterAddress", Address});
    // Logging comes before this test: registering 0x1000 twice returns EFI_SUCCESS and then
    // EFI_ALREADY_STARTED, leaving two entries in calls_ and one in registered_.
    if (std::find(device->registered_.begin(), device->registered_.end(), Address) != device->registered_.end())
      return EFI_ALREADY_STARTED;
    device->registered_.push_back(Address);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI UnregisterAddress(UINT64 Address) {
    auto* device = Active("UnregisterAddress");
    if (device == nullptr) return EFI_NOT_READY;
    device->calls_.push_back({"UnregisterAddress", Address});
    // RegisterAddress stores an address at most once, so erasing the single match removes it
    // completely, and a second removal returns EFI_NOT_FOUND.
    auto found = std::find(device->registered_.begin(), device->registered_.end(), Address);
    if (found == device->registered_.end()) return EFI_NOT_FOUND;
    device->registered_.erase(found);
    return EFI_SUCCESS;
  }

  RuntimeAddressRegistrationProtocol protocol_{};
  std::vector<std::pair<std::string, std::uint64_t>> calls_;
  // Holds no duplicates and stays in order of registration, since erasing keeps the order of the
  // rest.
  std::vector<std::uint64_t> registered_;
};

std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name"});
  return std::make_unique<RuntimeAddressRegistrationDevice>(name);
}
REGISTER_DEVICE_KIND("runtime-address-registration", Make);

}  // namespace
}  // namespace sim
