// Device kind "legacy-bios": the platform's compatibility support for legacy (BBS) boot,
// publishing EFI_LEGACY_BIOS_PROTOCOL. GetBbsInfo hands out the BBS table built from
// "bbs" and the eight IDE channel records (HDD information) built from "ide"; every
// other member answers EFI_UNSUPPORTED. At start the model creates the LegacyDevOrder
// variable as the platform's legacy boot support does, unless it exists already (a
// user's order from an earlier run, or a seed) or "dev_order" is false: one record per
// class (floppy, hard disk, CD-ROM, network, BEV), its devices by boot priority.
//
//   { "kind": "legacy-bios", "name": "csm",
//     "bbs": [ { "type": "floppy" },
//              { "type": "harddisk", "priority": 1, "description": "ST500DM002" },
//              { "type": "cdrom", "priority": "ignore" },
//              { "priority": "empty" } ],
//     "ide": [ { "master": "WDC WD5000AAKX", "slave": "HL-DT-ST DVD" } ],
//     "dev_order": true }
//
// A BBS entry: "type" (floppy, harddisk, cdrom, pcmcia, usb, network, usb-harddisk,
// usb-cdrom, bev, or a number; default 0), "priority" (a number, "ignore" for 0xFFFC, a
// device not to boot from, or "empty" for 0xFFFF, a slot without a device; default the
// entry's index), "description" (ASCII, at most 64 characters: the entry's own
// description string, placed in real-mode memory at 0xF600:offset, a read-only window
// of the machine), "status_flags", "bus", "device", "function", "class", "subclass".
// An IDE channel: "master" and "slave" model texts (at most 40 characters) in their
// ATA IDENTIFY blocks.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sim/boot_services/boot_services.h"
#include "sim/buses/system_bus.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "sim/runtime/variable_store.h"
#include "uefi/protocols/legacy_bios.h"

namespace sim {
namespace {

// Where the entries' own description strings live: segment 0xF600 of real-mode memory.
constexpr std::uint16_t kStringSegment = 0xF600;
constexpr std::uint64_t kStringWindowBase = std::uint64_t{kStringSegment} * 16;
constexpr std::size_t kMaxDescription = 64;
constexpr std::size_t kMaxModel = 40;

constexpr EFI_GUID kLegacyDevOrderGuid = {0xa56074db, 0x65fe, 0x45f7, {0xbd, 0x21, 0x2d, 0x2b, 0xdd, 0x8e, 0x96, 0x52}};
// The classes a LegacyDevOrder record exists for, in the order of the records.
constexpr std::uint8_t kOrderClasses[] = {kBbsTypeFloppy, kBbsTypeHarddisk, kBbsTypeCdrom, kBbsTypeEmbeddedNetwork,
                                          static_cast<std::uint8_t>(kBbsTypeBev)};

struct BbsDevice {
  BbsTableEntry entry{};
  std::string description;  // empty: none
};

class LegacyBiosDevice : public Device {
 public:
  LegacyBiosDevice(std::string name, std::vector<BbsDevice> devices, std::vector<HddInfoRecord> hdd, bool dev_order)
      : Device("legacy-bios", std::move(name)),
        devices_(std::move(devices)),
        hdd_(std::move(hdd)),
        dev_order_(dev_order) {
    protocol_.Int86 = Unsupported;
    protocol_.FarCall86 = Unsupported;
    protocol_.CheckPciRom = Unsupported;
    protocol_.InstallPciRom = Unsupported;
    protocol_.LegacyBoot = Unsupported;
    protocol_.UpdateKeyboardLedStatus = Unsupported;
    protocol_.GetBbsInfo = GetBbsInfo;
    protocol_.ShadowAllLegacyOproms = Unsupported;
    protocol_.PrepareToBootEfi = Unsupported;
    protocol_.GetLegacyRegion = Unsupported;
    protocol_.CopyLegacyRegion = Unsupported;
    protocol_.BootUnconventionalDevice = Unsupported;
  }

  void Install(Platform& platform) override {
    std::vector<std::uint8_t> strings;
    for (BbsDevice& device : devices_) {
      table_.push_back(device.entry);
      if (device.description.empty()) continue;
      table_.back().DescStringSegment = kStringSegment;
      table_.back().DescStringOffset = static_cast<UINT16>(strings.size());
      strings.insert(strings.end(), device.description.begin(), device.description.end());
      strings.push_back(0);
    }
    if (!strings.empty()) platform.Bus().AddWindow(Name() + "-strings", kStringWindowBase, strings, true);
    if (dev_order_) CreateDevOrder(platform);
    platform.Boot().InstallOnNewHandle(EFI_LEGACY_BIOS_PROTOCOL_GUID, &protocol_);
  }

  void Report(nlohmann::json& section) const override {
    section["bbs_entries"] = table_.size();
    section["get_bbs_info_calls"] = calls_;
    section["dev_order_created"] = dev_order_created_;
  }

 private:
  static EFI_STATUS EFIAPI Unsupported(EFI_LEGACY_BIOS_PROTOCOL*) { return EFI_UNSUPPORTED; }

  static EFI_STATUS EFIAPI GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL* This, UINT16* HddCount, HddInfoRecord** HddInfo,
                                      UINT16* BbsCount, BbsTableEntry** BbsTable) {
    Platform* platform = Platform::Active();
    auto* device = platform ? platform->FirstDevice<LegacyBiosDevice>() : nullptr;
    if (device == nullptr || This != &device->protocol_ || HddCount == nullptr || HddInfo == nullptr ||
        BbsCount == nullptr || BbsTable == nullptr)
      return EFI_INVALID_PARAMETER;
    platform->Stats().Count("LegacyBios.GetBbsInfo");
    ++device->calls_;
    *HddCount = static_cast<UINT16>(device->hdd_.size());
    *HddInfo = device->hdd_.data();
    *BbsCount = static_cast<UINT16>(device->table_.size());
    *BbsTable = device->table_.data();
    return EFI_SUCCESS;
  }

  // One record per class: the class byte, Length, then the class's bootable devices by
  // boot priority (table order among equals).
  void CreateDevOrder(Platform& platform) {
    static constexpr char16_t kName[] = u"LegacyDevOrder";
    if (platform.Variables().Find(kName, kLegacyDevOrderGuid) != nullptr) return;
    std::vector<std::uint8_t> order;
    for (std::uint8_t type : kOrderClasses) {
      std::vector<std::uint16_t> members;
      for (std::size_t i = 0; i < table_.size(); ++i) {
        const BbsTableEntry& entry = table_[i];
        if (entry.DeviceType == type && entry.BootPriority != kBbsIgnoreEntry && entry.BootPriority != kBbsEmptyEntry)
          members.push_back(static_cast<std::uint16_t>(i));
      }
      std::stable_sort(members.begin(), members.end(), [&](std::uint16_t a, std::uint16_t b) {
        return table_[a].BootPriority < table_[b].BootPriority;
      });
      const std::size_t length = 2 + 2 * members.size();
      order.push_back(type);
      order.push_back(static_cast<std::uint8_t>(length));
      order.push_back(static_cast<std::uint8_t>(length >> 8));
      for (std::uint16_t index : members) {
        order.push_back(static_cast<std::uint8_t>(index));
        order.push_back(0);
      }
    }
    dev_order_created_ =
        platform.Variables().Set(kName, &kLegacyDevOrderGuid, 7, order.size(), order.data()) == EFI_SUCCESS;
  }

  EFI_LEGACY_BIOS_PROTOCOL protocol_{};
  std::vector<BbsDevice> devices_;
  std::vector<BbsTableEntry> table_;
  std::vector<HddInfoRecord> hdd_;
  bool dev_order_;
  bool dev_order_created_ = false;
  std::uint64_t calls_ = 0;
};

std::uint16_t DeviceType(const ConfigNode& node) {
  if (!node.Json().is_string() || std::isdigit(static_cast<unsigned char>(node.String().front())))
    return static_cast<std::uint16_t>(node.Unsigned(0xFFFF));
  static const std::pair<const char*, std::uint16_t> kTypes[] = {
      {"floppy", kBbsTypeFloppy},     {"harddisk", kBbsTypeHarddisk},
      {"cdrom", kBbsTypeCdrom},       {"pcmcia", kBbsTypePcmcia},
      {"usb", kBbsTypeUsb},           {"network", kBbsTypeEmbeddedNetwork},
      {"bev", kBbsTypeBev},           {"usb-harddisk", kBbsTypeUsbHarddisk},
      {"usb-cdrom", kBbsTypeUsbCdrom}};
  for (const auto& [name, type] : kTypes)
    if (node.String() == name) return type;
  node.Fail("unknown BBS device type \"" + node.String() + "\"");
}

std::uint16_t Priority(const ConfigNode& node) {
  if (node.Json().is_string() && node.String() == "ignore") return kBbsIgnoreEntry;
  if (node.Json().is_string() && node.String() == "empty") return kBbsEmptyEntry;
  return static_cast<std::uint16_t>(node.Unsigned(0xFFFF));
}

std::string Ascii(const ConfigNode& node, std::size_t limit) {
  std::string text = node.String();
  if (text.size() > limit) node.Fail("longer than " + std::to_string(limit) + " characters");
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) node.Fail("not printable ASCII");
  return text;
}

// The model text in an ATA IDENTIFY block: 40 bytes at 54, blank-padded, the two bytes
// of each word swapped.
void PutModel(UINT8* identify, const std::string& model) {
  char padded[kMaxModel];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, model.data(), model.size());
  for (std::size_t i = 0; i < kMaxModel; i += 2) {
    identify[kAtaModelOffset + i] = static_cast<UINT8>(padded[i + 1]);
    identify[kAtaModelOffset + i + 1] = static_cast<UINT8>(padded[i]);
  }
}

std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "bbs", "ide", "dev_order"});
  std::vector<BbsDevice> devices;
  if (auto bbs = config.Get("bbs")) {
    const auto items = bbs->Items();
    if (items.size() > 0xFFFF) bbs->Fail("more BBS entries than a UINT16 counts");
    for (std::size_t i = 0; i < items.size(); ++i) {
      const ConfigNode& item = items[i];
      item.AllowOnly({"type", "priority", "description", "status_flags", "bus", "device", "function", "class",
                      "subclass"});
      BbsDevice device;
      device.entry.BootPriority = item.Get("priority") ? Priority(*item.Get("priority")) : static_cast<UINT16>(i);
      device.entry.DeviceType = item.Get("type") ? DeviceType(*item.Get("type")) : 0;
      device.entry.StatusFlags = static_cast<UINT16>(item.UnsignedOr("status_flags", 0, 0xFFFF));
      device.entry.Bus = static_cast<UINT32>(item.UnsignedOr("bus", 0, 0xFF));
      device.entry.Device = static_cast<UINT32>(item.UnsignedOr("device", 0, 31));
      device.entry.Function = static_cast<UINT32>(item.UnsignedOr("function", 0, 7));
      device.entry.Class = static_cast<UINT8>(item.UnsignedOr("class", 0, 0xFF));
      device.entry.SubClass = static_cast<UINT8>(item.UnsignedOr("subclass", 0, 0xFF));
      if (auto description = item.Get("description")) device.description = Ascii(*description, kMaxDescription);
      devices.push_back(std::move(device));
    }
  }
  std::vector<HddInfoRecord> hdd(kHddInfoRecordCount);
  std::memset(hdd.data(), 0, hdd.size() * sizeof(HddInfoRecord));
  if (auto ide = config.Get("ide")) {
    const auto channels = ide->Items();
    if (channels.size() > kHddInfoRecordCount) ide->Fail("more than 8 IDE channels");
    for (std::size_t i = 0; i < channels.size(); ++i) {
      channels[i].AllowOnly({"master", "slave"});
      if (auto master = channels[i].Get("master")) PutModel(hdd[i].Master, Ascii(*master, kMaxModel));
      if (auto slave = channels[i].Get("slave")) PutModel(hdd[i].Slave, Ascii(*slave, kMaxModel));
    }
  }
  return std::make_unique<LegacyBiosDevice>(name, std::move(devices), std::move(hdd), config.BoolOr("dev_order", true));
}
REGISTER_DEVICE_KIND("legacy-bios", Make);

}  // namespace
}  // namespace sim
