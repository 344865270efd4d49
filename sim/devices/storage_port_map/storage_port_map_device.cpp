// Device kind "storage-port-map": the platform's map from ATAPI channels to storage
// ports, handed out as a table of 22-byte entries.
//
//   { "kind": "storage-port-map",
//     "ports": [ { "device": 31, "function": 2, "channel": 0, "drive": 0, "port": 0 } ] }
#include <vector>

#include "sim/boot_services/boot_services.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "uefi/protocols/storage_port_map.h"

namespace sim {
namespace {

// The protocol's function takes no instance argument, so the static GetPortTable finds its device
// through the active platform. Each device publishes its own protocol, but a call is answered from
// the device that FirstDevice returns, whichever handle the pointer came from.
class StoragePortMapDevice : public Device {
 public:
  StoragePortMapDevice(std::string name, std::vector<StoragePortMapEntry> table)
      : Device("storage-port-map", std::move(name)), table_(std::move(table)) {
    protocol_.GetPortTable = GetPortTable;
  }

  void Install(Platform& platform) override {
    // The address of a member is published, so the device has to outlive every use of the
    // protocol.
    platform.Boot().InstallOnNewHandle(kStoragePortMapProtocolGuid, &protocol_);
  }
  void Report(nlohmann::json& section) const override {
    section["entries"] = table_.size();
    section["calls"] = calls_;
  }

 private:
  static EFI_STATUS EFIAPI GetPortTable(StoragePortMapEntry** Table, UINTN* Count) {
    Platform* platform = Platform::Active();
    auto* device = platform ? platform->FirstDevice<StoragePortMapDevice>() : nullptr;
    // This check comes before both counters, so a rejected call shows up neither in the statistics
    // nor in "calls".
    if (device == nullptr || Table == nullptr || Count == nullptr) return EFI_INVALID_PARAMETER;
    platform->Stats().Count("StoragePortMap.GetPortTable");
    ++device->calls_;
    *Table = device->table_.data();
    *Count = device->table_.size();
    return EFI_SUCCESS;
  }

  StoragePortMapProtocol protocol_{};
  // GetPortTable hands out a pointer into this vector, not a copy. Callers must not free it, and
  // changing the vector after Install could leave them with a dangling pointer.
  std::vector<StoragePortMapEntry> table_;
  std::uint64_t calls_ = 0;
};

std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "ports"});
  std::vector<StoragePortMapEntry> table;
  // Without "ports" the table stays empty; the protocol is still installed and answers EFI_SUCCESS
  // with a count of 0.
  if (auto ports = config.Get("ports")) {
    for (const ConfigNode& item : ports->Items()) {
      item.AllowOnly({"device", "function", "channel", "drive", "port"});
      StoragePortMapEntry entry{};
      // 31 and 7 are the highest PCI device and function numbers.
      entry.PciDevice = static_cast<UINT32>(item["device"].Unsigned(31));
      entry.PciFunction = static_cast<UINT32>(item["function"].Unsigned(7));
      entry.Channel = static_cast<UINT8>(item["channel"].Unsigned(1));
      entry.Drive = static_cast<UINT8>(item["drive"].Unsigned(1));
      entry.Port = static_cast<UINT16>(item["port"].Unsigned(0xFFFF));
      table.push_back(entry);
    }
  }
  return std::make_unique<StoragePortMapDevice>(name, std::move(table));
}
REGISTER_DEVICE_KIND("storage-port-map", Make);

}  // namespace
}  // namespace sim
