// Device kind "network-adapter": a network interface behind a PCI function, with the
// handles a UEFI network stack builds for it. The network interface driver makes a child
// of the PCI handle whose path ends with MAC(address, if_type); a VLAN configuration adds
// a child Vlan(id) below it; and each boot path (PXE or HTTP, IPv4 or IPv6) is a child
// with EFI_LOAD_FILE_PROTOCOL whose path ends with IPv4(...) or IPv6(...), followed by
// Uri(...) for HTTP boot. A path with "ip": "none" puts the load file on the MAC (or
// VLAN) handle itself, as older stacks did.
//
//   { "kind": "network-adapter", "name": "lan", "controller": "lan-pci",
//     "mac": "3c5282a1b2c3", "if_type": 1,
//     "boot_paths": [ { "ip": 4 }, { "ip": 6 }, { "ip": 4, "uri": "http://boot.example/x.efi" },
//                     { "ip": 4, "vlan": 5 }, { "ip": "none" } ],
//     "load_file_status": "EFI_NOT_FOUND" }
//
// "mac" is up to 32 bytes (the node's address field; 6 for Ethernet). "uri" present
// makes an HTTP boot path ("" gives an empty Uri() node). Every LoadFile call is recorded
// (path, BootPolicy, buffer) and answered with "load_file_status" (default
// EFI_NOT_FOUND: no boot server answered, the boot manager goes on).
#include <map>
#include <optional>

#include "sim/boot_services/boot_services.h"
#include "sim/core/status_names.h"
#include "sim/devices/pci/path_parent.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "sim/protocols/uefi_path_text.h"
#include "sim/scenario/parse_status.h"
#include "uefi/device_path_nodes.h"
#include "uefi/protocols/load_file.h"

namespace sim {
namespace {

constexpr UINT16 kUdp = 17;
constexpr UINT16 kTcp = 6;

struct BootPathSettings {
  int ip = 4;  // 4, 6, or 0 for none
  std::optional<std::string> uri;
  std::optional<UINT16> vlan;
};

struct AdapterSettings {
  std::string controller;
  std::string json_path;
  std::vector<std::uint8_t> mac;  // 32 bytes
  UINT8 if_type = 1;
  std::vector<BootPathSettings> paths;
  EFI_STATUS load_file_status = EFI_NOT_FOUND;
};

class NetworkAdapterDevice;

struct LoadFileInstance {
  EFI_LOAD_FILE_PROTOCOL protocol;
  NetworkAdapterDevice* owner;
  std::size_t index;
};

PathBytes IpNode(const BootPathSettings& path) {
  std::vector<std::uint8_t> fields;
  const UINT16 protocol = path.uri ? kTcp : kUdp;
  if (path.ip == 4) {
    fields.assign(8, 0);  // local and remote address
    PutU16(fields, 0);    // local port
    PutU16(fields, 0);    // remote port
    PutU16(fields, protocol);
    PutU8(fields, 0);                   // address from DHCP
    fields.insert(fields.end(), 8, 0);  // gateway and subnet mask
    return MakeNode(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, fields);
  }
  fields.assign(32, 0);  // local and remote address
  PutU16(fields, 0);
  PutU16(fields, 0);
  PutU16(fields, protocol);
  PutU8(fields, 1);                    // stateless auto-configuration
  PutU8(fields, 0);                    // prefix length
  fields.insert(fields.end(), 16, 0);  // gateway
  return MakeNode(MESSAGING_DEVICE_PATH, MSG_IPv6_DP, fields);
}

class NetworkAdapterDevice : public Device {
 public:
  NetworkAdapterDevice(std::string name, AdapterSettings settings)
      : Device("network-adapter", std::move(name)), settings_(std::move(settings)) {
    for (std::size_t i = 0; i < settings_.paths.size(); ++i) {
      auto instance = std::make_unique<LoadFileInstance>();
      instance->protocol.LoadFile = LoadFile;
      instance->owner = this;
      instance->index = i;
      load_files_.push_back(std::move(instance));
    }
  }

  void Install(Platform& platform) override {
    PathParent& controller = FindPathParent(platform, settings_.controller, settings_.json_path + "/controller");
    std::vector<std::uint8_t> mac_fields = settings_.mac;
    PutU8(mac_fields, settings_.if_type);
    mac_path_ = std::make_unique<PathBytes>(AppendNode(controller.DevicePath(),
                                                       MakeNode(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, mac_fields)));
    EFI_HANDLE mac_handle = nullptr;
    InstallDevicePath(platform, &mac_handle, *mac_path_);

    std::map<UINT16, EFI_HANDLE> vlan_handles;
    for (std::size_t i = 0; i < settings_.paths.size(); ++i) {
      const BootPathSettings& boot = settings_.paths[i];
      const PathBytes* base = mac_path_.get();
      EFI_HANDLE base_handle = mac_handle;
      if (boot.vlan) {
        auto& vlan = vlan_paths_[*boot.vlan];
        if (!vlan) {
          std::vector<std::uint8_t> id;
          PutU16(id, *boot.vlan);
          vlan = std::make_unique<PathBytes>(AppendNode(*mac_path_, MakeNode(MESSAGING_DEVICE_PATH, MSG_VLAN_DP, id)));
          InstallDevicePath(platform, &vlan_handles[*boot.vlan], *vlan);
        }
        base = vlan.get();
        base_handle = vlan_handles[*boot.vlan];
      }
      EFI_HANDLE handle = nullptr;
      if (boot.ip == 0) {
        handle = base_handle;  // the load file sits on the interface's own handle
      } else {
        PathBytes path = AppendNode(*base, IpNode(boot));
        if (boot.uri)
          path = AppendNode(path, MakeNode(MESSAGING_DEVICE_PATH, MSG_URI_DP,
                                           std::vector<std::uint8_t>(boot.uri->begin(), boot.uri->end())));
        paths_.push_back(std::make_unique<PathBytes>(std::move(path)));
        InstallDevicePath(platform, &handle, *paths_.back());
      }
      if (EFI_ERROR(platform.Boot().InstallProtocol(&handle, EFI_LOAD_FILE_PROTOCOL_GUID, &load_files_[i]->protocol)))
        throw MachineError(settings_.json_path + "/boot_paths/" + std::to_string(i),
                           "a second load file on the same handle");
      handles_.push_back(handle);
    }
  }

  void Report(nlohmann::json& section) const override {
    section["mac"] = HexString(settings_.mac.data(), 6);
    section["load_file_calls"] = calls_;
  }

 private:
  static EFI_STATUS EFIAPI LoadFile(EFI_LOAD_FILE_PROTOCOL* This, EFI_DEVICE_PATH_PROTOCOL* FilePath,
                                    BOOLEAN BootPolicy, UINTN* BufferSize, void* Buffer) {
    if (Platform* platform = Platform::Active()) platform->Stats().Count("LoadFile.NetworkAdapter");
    if (This == nullptr || FilePath == nullptr || BufferSize == nullptr) return EFI_INVALID_PARAMETER;
    auto* instance = reinterpret_cast<LoadFileInstance*>(This);
    NetworkAdapterDevice* device = instance->owner;
    EFI_STATUS status = BootPolicy ? device->settings_.load_file_status : EFI_UNSUPPORTED;
    device->calls_.push_back({{"boot_path", instance->index},
                              {"boot_policy", BootPolicy != 0},
                              {"buffer", Buffer != nullptr},
                              {"status", StatusName(status)}});
    return status;
  }

  AdapterSettings settings_;
  std::vector<std::unique_ptr<LoadFileInstance>> load_files_;
  std::unique_ptr<PathBytes> mac_path_;
  std::map<UINT16, std::unique_ptr<PathBytes>> vlan_paths_;
  std::vector<std::unique_ptr<PathBytes>> paths_;
  std::vector<EFI_HANDLE> handles_;
  nlohmann::json calls_ = nlohmann::json::array();
};

BootPathSettings ReadBootPath(const ConfigNode& node) {
  node.AllowOnly({"ip", "uri", "vlan"});
  BootPathSettings path;
  if (auto ip = node.Get("ip")) {
    if (ip->Json().is_string() && ip->String() == "none") {
      path.ip = 0;
    } else {
      const std::uint64_t version = ip->Unsigned(6);
      if (version != 4 && version != 6) ip->Fail("expected 4, 6 or \"none\"");
      path.ip = static_cast<int>(version);
    }
  }
  if (auto uri = node.Get("uri")) {
    if (path.ip == 0) uri->Fail("HTTP boot needs an IP version");
    path.uri = uri->String();
    if (path.uri->size() > 0xFFFF - 4) uri->Fail("longer than a device path node holds");
  }
  if (auto vlan = node.Get("vlan")) path.vlan = static_cast<UINT16>(vlan->Unsigned(4094));
  return path;
}

std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "controller", "mac", "if_type", "boot_paths", "load_file_status"});
  AdapterSettings settings;
  settings.controller = config["controller"].String();
  settings.json_path = config.Path();
  settings.mac = config["mac"].Bytes();
  if (settings.mac.empty() || settings.mac.size() > 32) config["mac"].Fail("expected 1 to 32 bytes");
  settings.mac.resize(32, 0);
  settings.if_type = static_cast<UINT8>(config.UnsignedOr("if_type", 1, 0xFF));
  if (auto paths = config.Get("boot_paths")) {
    std::vector<std::pair<int, std::optional<UINT16>>> bare;
    for (const ConfigNode& item : paths->Items()) {
      settings.paths.push_back(ReadBootPath(item));
      const BootPathSettings& path = settings.paths.back();
      if (path.ip == 0) {
        for (const auto& [ip, vlan] : bare)
          if (vlan == path.vlan) item.Fail("the interface already has a load file of its own");
        bare.emplace_back(0, path.vlan);
      }
    }
  }
  if (auto status = config.Get("load_file_status")) {
    auto parsed = ParseStatusName(status->String());
    if (!parsed) status->Fail("unknown status name");
    settings.load_file_status = *parsed;
  }
  return std::make_unique<NetworkAdapterDevice>(name, std::move(settings));
}
REGISTER_DEVICE_KIND("network-adapter", Make);

}  // namespace
}  // namespace sim
