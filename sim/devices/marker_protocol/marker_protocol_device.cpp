// Device kind "marker-protocol": installs a protocol with no interface on a new handle,
// for platform markers whose presence alone is tested.
//
//   { "kind": "marker-protocol", "guid": "8d9b3387-73db-456f-889d-6ffe90826409" }
#include "sim/boot_services/boot_services.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"

namespace sim {
namespace {

class MarkerProtocolDevice : public Device {
 public:
  MarkerProtocolDevice(std::string name, EFI_GUID guid) : Device("marker-protocol", std::move(name)), guid_(guid) {}
  void Install(Platform& platform) override { platform.Boot().InstallOnNewHandle(guid_, nullptr); }
  void Report(nlohmann::json& section) const override { section["guid"] = FormatGuid(guid_); }

 private:
  EFI_GUID guid_;
};

std::unique_ptr<Device> MakeMarker(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "guid"});
  return std::make_unique<MarkerProtocolDevice>(name, config["guid"].Guid());
}
REGISTER_DEVICE_KIND("marker-protocol", MakeMarker);

}  // namespace
}  // namespace sim
