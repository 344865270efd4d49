// Device kind "platform-feature-data": publishes PlatformFeatureDataProtocol, a data
// block of platform flags. Bytes not named are 0.
//
//   { "kind": "platform-feature-data", "bytes": { "0x35": "0x40", "22": 4 } }
#include <cstdlib>

#include "sim/boot_services/boot_services.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "uefi/protocols/platform_feature_data.h"

namespace sim {
namespace {

// Turns a sparse list of byte offsets into a fixed data block and publishes that block as a
// protocol on a handle of its own. The factory checks and fills the block before the device
// exists, the constructor copies it, and installation hands out the address of that copy, so the
// device has to outlive every use of the protocol.
class PlatformFeatureDataDevice : public Device {
 public:
  PlatformFeatureDataDevice(std::string name, const PlatformFeatureData& data)
      : Device("platform-feature-data", std::move(name)), data_(data) {}

  void Install(Platform& platform) override {
    platform.Boot().InstallOnNewHandle(kPlatformFeatureDataProtocolGuid, &data_);
  }
  void Report(nlohmann::json& section) const override {
    nlohmann::json bytes = nlohmann::json::object();
    // Offsets come back in decimal, so a byte configured as "0x35" is reported under "53", and one
    // explicitly set to 0 is left out.
    for (std::size_t i = 0; i < sizeof data_.Bytes; ++i)
      if (data_.Bytes[i] != 0) bytes[std::to_string(i)] = data_.Bytes[i];
    section["bytes"] = std::move(bytes);
  }

 private:
  PlatformFeatureData data_;
};

std::unique_ptr<Device> MakeFeatureData(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "bytes"});
  PlatformFeatureData data{};
  if (auto bytes = config.Get("bytes")) {
    for (const auto& [key, value] : bytes->Members()) {
      char* end = nullptr;
      // Base 0 accepts decimal, hexadecimal and octal keys: "22" and "0x16" both mean byte 22,
      // while "010" means byte 8.
      const unsigned long offset = std::strtoul(key.c_str(), &end, 0);
      // An empty key needs its own test because strtoul turns it into 0 with nothing left over;
      // *end catches trailing text, as in "12x".
      if (key.empty() || *end != '\0' || offset >= sizeof data.Bytes)
        value.Fail("byte offset \"" + key + "\" is not a number below " + std::to_string(sizeof data.Bytes));
      data.Bytes[offset] = static_cast<UINT8>(value.Unsigned(0xFF));
    }
  }
  return std::make_unique<PlatformFeatureDataDevice>(name, data);
}
REGISTER_DEVICE_KIND("platform-feature-data", MakeFeatureData);

}  // namespace
}  // namespace sim
