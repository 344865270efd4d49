// Device kind "console-device": a console device that is not a serial terminal (a
// keyboard, a display), as far as the console splitter sees it: a handle with its device
// path, which joins the console device sets (ConInDev, ConOutDev, ErrOutDev) its
// `console` roles name. The text the firmware writes and the keys it reads stay with
// the machine's text console ("console" section).
//
//   { "kind": "console-device", "name": "keyboard", "parent": "pci0",
//     "path": [ {"node": "pci", "device": 31, "function": 0}, {"node": "acpi", "hid": "PNP0303", "uid": 0} ],
//     "console": ["in"] }
//
// `parent` (optional) is a device whose path comes first; `path` lists the device's own
// nodes after it (machine description node syntax). `console` defaults to all three.
#include "sim/boot_services/boot_services.h"
#include "sim/devices/pci/path_parent.h"
#include "sim/devices/serial/console_device_sets.h"
#include "sim/machine/config_node.h"
#include "sim/machine/device_path_builder.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "sim/protocols/uefi_path_text.h"

namespace sim {
namespace {

class ConsoleDevice : public Device, public PathParent {
 public:
  ConsoleDevice(std::string name, std::string parent, std::string json_path, PathBytes own, ConsoleRoles roles)
      : Device("console-device", std::move(name)),
        parent_(std::move(parent)),
        json_path_(std::move(json_path)),
        own_(std::move(own)),
        roles_(roles) {}

  void Install(Platform& platform) override {
    PathBytes prefix;
    if (!parent_.empty()) prefix = FindPathParent(platform, parent_, json_path_ + "/parent").DevicePath();
    path_ = AppendNode(prefix, own_);
    InstallDevicePath(platform, &handle_, path_);
    PublishConsoleDevice(platform, path_, roles_);
  }

  void Report(nlohmann::json& section) const override {
    section["path"] = UefiPathText(AsPath(path_), {});
    section["console"] = ConsoleRoleNames(roles_);
  }

  const PathBytes& DevicePath() const override { return path_; }
  EFI_HANDLE Handle() const override { return handle_; }

 private:
  std::string parent_;
  std::string json_path_;
  PathBytes own_;  // the device's own nodes, without an end node
  ConsoleRoles roles_;
  PathBytes path_;
  EFI_HANDLE handle_ = nullptr;
};

std::unique_ptr<Device> MakeConsoleDevice(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "parent", "path", "console"});
  PathBytes own = BuildDevicePath(config["path"]);
  own.resize(own.size() - sizeof(EFI_DEVICE_PATH_PROTOCOL));
  if (own.empty() && !config.Has("parent")) config["path"].Fail("a console device needs a parent or nodes of its own");
  return std::make_unique<ConsoleDevice>(name, config.StringOr("parent", ""), config.Path(), std::move(own),
                                         ReadConsoleRoles(config, ConsoleRoles{true, true, true}));
}
REGISTER_DEVICE_KIND("console-device", MakeConsoleDevice);

}  // namespace
}  // namespace sim
