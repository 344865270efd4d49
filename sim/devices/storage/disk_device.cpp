// Device kind "disk": a disk or optical drive behind a storage controller (a PCI device).
// Its handle's path is the controller's path followed by the bus node of the drive:
//
//   "bus": "sata"   "port": 0, "multiplier": 65535, "lun": 0       Sata(...)
//   "bus": "nvme"   "namespace": 1, "eui64": "00 25 38 8b 91 c3 a6 e1"   NVMe(...)
//   "bus": "atapi"  "channel": "primary"|"secondary", "drive": "master"|"slave", "lun": 0
//   "bus": "scsi"   "target": 0, "lun": 0
//   "bus": "sd" | "emmc"   "slot": 0
//
// The medium (block I/O, partitions, CD-ROM boot image, volumes) is described in the same
// entry (sim/devices/storage/storage_media.h). "media": "cdrom" makes an optical drive:
// 2048-byte blocks, removable, read-only.
//
//   { "kind": "disk", "name": "ssd", "controller": "nvme", "bus": "nvme", "namespace": 1,
//     "blocks": 1000215216, "partitions": [ ... ] }
#include <set>

#include "sim/boot_services/boot_services.h"
#include "sim/devices/pci/path_parent.h"
#include "sim/devices/storage/storage_media.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "uefi/device_path_nodes.h"

namespace sim {
namespace {

// Writes port, multiplier and LUN as three 16-bit values, 6 bytes in all. The order is the binary
// layout of the SATA node, so the calls must not be swapped. A multiplier left out becomes 65535
// rather than 0, because 0 would name an actual multiplier port.
std::vector<std::uint8_t> SataFields(const ConfigNode& config) {
  std::vector<std::uint8_t> fields;
  PutU16(fields, static_cast<std::uint16_t>(config.UnsignedOr("port", 0, 0xFFFF)));
  PutU16(fields, static_cast<std::uint16_t>(config.UnsignedOr("multiplier", 0xFFFF, 0xFFFF)));
  PutU16(fields, static_cast<std::uint16_t>(config.UnsignedOr("lun", 0, 0xFFFF)));
  return fields;
}

std::vector<std::uint8_t> NvmeFields(const ConfigNode& config) {
  std::vector<std::uint8_t> fields;
  PutU32(fields, static_cast<std::uint32_t>(config.UnsignedOr("namespace", 1, UINT32_MAX)));
  // Without "eui64" the identifier stays eight zero bytes, so the node keeps its 12 bytes of
  // fields: 4 for the namespace and 8 for the identifier.
  std::vector<std::uint8_t> eui(8, 0);
  if (auto given = config.Get("eui64")) {
    eui = given->Bytes();
    if (eui.size() != 8) given->Fail("expected 8 bytes");
  }
  fields.insert(fields.end(), eui.begin(), eui.end());
  return fields;
}

// Turns a two-way setting into the byte the node stores. A missing key counts as `zero`: without
// "drive" AtapiFields writes 0, and with "slave" it writes 1. No value follows the last call, so
// this relies on Fail not returning.
std::uint8_t Choice(const ConfigNode& config, std::string_view key, std::string_view zero, std::string_view one) {
  std::string value = config.StringOr(key, std::string(zero));
  if (value == zero) return 0;
  if (value == one) return 1;
  config[key].Fail("expected \"" + std::string(zero) + "\" or \"" + std::string(one) + "\"");
}

std::vector<std::uint8_t> AtapiFields(const ConfigNode& config) {
  std::vector<std::uint8_t> fields;
  PutU8(fields, Choice(config, "channel", "primary", "secondary"));
  PutU8(fields, Choice(config, "drive", "master", "slave"));
  PutU16(fields, static_cast<std::uint16_t>(config.UnsignedOr("lun", 0, 0xFFFF)));
  return fields;
}

std::vector<std::uint8_t> ScsiFields(const ConfigNode& config) {
  std::vector<std::uint8_t> fields;
  PutU16(fields, static_cast<std::uint16_t>(config.UnsignedOr("target", 0, 0xFFFF)));
  PutU16(fields, static_cast<std::uint16_t>(config.UnsignedOr("lun", 0, 0xFFFF)));
  return fields;
}

// Builds the one node that AppendNode later puts behind the controller's path. Just the fields of
// the chosen bus are read: a "target" on a "sata" disk passes the member check in MakeDisk and has
// no effect here.
PathBytes BusNode(const ConfigNode& config) {
  std::string bus = config["bus"].String();
  if (bus == "sata") return MakeNode(MESSAGING_DEVICE_PATH, MSG_SATA_DP, SataFields(config));
  if (bus == "nvme") return MakeNode(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, NvmeFields(config));
  if (bus == "atapi") return MakeNode(MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, AtapiFields(config));
  if (bus == "scsi") return MakeNode(MESSAGING_DEVICE_PATH, MSG_SCSI_DP, ScsiFields(config));
  // The slot is read before the last two comparisons because both card buses share it; it must fit
  // the single byte their nodes carry.
  std::uint8_t slot = static_cast<std::uint8_t>(config.UnsignedOr("slot", 0, 0xFF));
  if (bus == "sd") return MakeNode(MESSAGING_DEVICE_PATH, MSG_SD_DP, {slot});
  if (bus == "emmc") return MakeNode(MESSAGING_DEVICE_PATH, MSG_EMMC_DP, {slot});
  config["bus"].Fail("expected sata, nvme, atapi, scsi, sd or emmc");
}

// Holds the parsed settings from MakeDisk until Install, which turns them into a handle. Until
// then path_ has no content and handle_ is null, so DevicePath() and Handle() are of use only
// after Install.
class DiskDevice : public Device, public HandleOwner {
 public:
  DiskDevice(std::string name, std::string controller, std::string json_path, PathBytes bus_node,
             StorageSettings storage)
      : Device("disk", std::move(name)),
        controller_(std::move(controller)),
        json_path_(std::move(json_path)),
        bus_node_(std::move(bus_node)),
        media_(std::move(storage)) {}

  // The steps build on each other: the controller's path must exist to be extended,
  // InstallDevicePath sets handle_ through the pointer, and the media are then installed on that
  // same handle and path.
  void Install(Platform& platform) override {
    PathParent& controller = FindPathParent(platform, controller_, json_path_ + "/controller");
    path_ = AppendNode(controller.DevicePath(), bus_node_);
    InstallDevicePath(platform, &handle_, path_);
    media_.Install(platform, handle_, path_);
  }
  const PathBytes& DevicePath() const override { return path_; }
  EFI_HANDLE Handle() const override { return handle_; }
  void Report(nlohmann::json& section) const override {
    section["controller"] = controller_;
    media_.Report(section);
  }

 private:
  std::string controller_;
  // Where this entry stands in the description; Install adds "/controller" to it to say which
  // member named the controller.
  std::string json_path_;
  PathBytes bus_node_;
  StorageMedia media_;
  PathBytes path_;
  EFI_HANDLE handle_ = nullptr;
};

std::unique_ptr<Device> MakeDisk(const ConfigNode& config, const std::string& name) {
  // The disk's own members; the next statement adds the ones ReadStorageSettings understands. A
  // new member must be added to one of these lists, or the loop below rejects it as unknown.
  std::set<std::string_view> known = {"kind", "name",      "controller", "bus",     "media", "port",   "multiplier",
                                      "lun",  "namespace", "eui64",      "channel", "drive", "target", "slot"};
  known.insert(std::begin(kStorageKeys), std::end(kStorageKeys));
  for (const auto& [key, value] : config.Members())
    if (known.count(key) == 0) value.Fail("unknown member");
  StorageDefaults defaults;
  std::string media = config.StringOr("media", "disk");
  if (media == "cdrom") {
    defaults = {2048, true, true};
  } else if (media != "disk") {
    config["media"].Fail("expected \"disk\" or \"cdrom\"");
  }
  // Bus fields and storage settings are parsed here, so a bad value fails while the device is
  // being created. The controller's name is merely stored, as it is looked up in Install.
  return std::make_unique<DiskDevice>(name, config["controller"].String(), config.Path(), BusNode(config),
                                      ReadStorageSettings(config, defaults));
}
REGISTER_DEVICE_KIND("disk", MakeDisk);

}  // namespace
}  // namespace sim
