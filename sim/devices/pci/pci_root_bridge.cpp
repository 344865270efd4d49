// Device kind "pci-root-bridge": a PCI host bridge, the root of a PCI hierarchy. Its
// handle carries the ACPI device path PciRoot(uid).
//
//   { "kind": "pci-root-bridge", "name": "pci0", "uid": 0 }
#include "sim/boot_services/boot_services.h"
#include "sim/devices/pci/path_parent.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "uefi/device_path_nodes.h"

namespace sim {
namespace {

class PciRootBridge : public Device, public PathParent {
 public:
  PciRootBridge(std::string name, UINT32 uid) : Device("pci-root-bridge", std::move(name)), uid_(uid) {}

  void Install(Platform& platform) override {
    std::vector<std::uint8_t> fields;
    PutU32(fields, EISA_PNP_ID(0x0A03));
    PutU32(fields, uid_);
    path_ = AppendNode({}, MakeNode(ACPI_DEVICE_PATH, ACPI_DP, fields));
    InstallDevicePath(platform, &handle_, path_);
  }
  void Report(nlohmann::json& section) const override { section["uid"] = uid_; }

  const PathBytes& DevicePath() const override { return path_; }
  EFI_HANDLE Handle() const override { return handle_; }

 private:
  UINT32 uid_;
  PathBytes path_;
  EFI_HANDLE handle_ = nullptr;
};

std::unique_ptr<Device> MakeRootBridge(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "uid"});
  return std::make_unique<PciRootBridge>(name, static_cast<UINT32>(config.UnsignedOr("uid", 0, UINT32_MAX)));
}
REGISTER_DEVICE_KIND("pci-root-bridge", MakeRootBridge);

}  // namespace
}  // namespace sim
