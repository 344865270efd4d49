// Device kind "boot-device-priority": the platform's boot device priority policy.
//
//   { "kind": "boot-device-priority",
//     "position": 0,            // where FindInsertPosition puts a new option
//     "priority": 256,          // GetPriority for firmware-created options
//     "user_priority": 512,     // GetPriority for user-made options
//     "paths": [                // per-path priorities, before the two above: the first
//       { "device_path": [ ... ], "priority": 1 } ] }  // whose path begins the option's
#include <algorithm>
#include <vector>

#include "sim/boot_services/boot_services.h"
#include "sim/machine/device_path_builder.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "uefi/protocols/boot_device_priority.h"

namespace sim {
namespace {

struct PathPriority {
  std::vector<std::uint8_t> prefix;  // without the end node
  UINT32 priority;
};

// The nodes of a device path before its end node; empty when no end node comes within
// `limit` bytes or a node is too short to step over.
std::vector<std::uint8_t> NodesOf(const EFI_DEVICE_PATH_PROTOCOL* path, std::size_t limit = 64 * 1024) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(path);
  // The bound keeps the four header bytes read in each pass within `limit`.
  for (std::size_t at = 0; at + 4 <= limit;) {
    // Type 0x7F with subtype 0xFF ends the whole path. An end node of another subtype is stepped
    // over like any other node.
    if (bytes[at] == 0x7F && bytes[at + 1] == 0xFF) return {bytes, bytes + at};
    // The length is little-endian and includes the header: bytes 0x0C 0x01 give 0x10C, or 268.
    std::size_t length = bytes[at + 2] | bytes[at + 3] << 8;
    // A length below the header's own size is malformed, and 0 would keep the loop on the same
    // node forever.
    if (length < 4) break;
    at += length;
  }
  return {};
}

// Answers the protocol's calls from settings fixed at construction. The protocol functions are
// static, so each one finds its device again through Of, which compares This with the address of
// the device's protocol_. Successful calls are appended to calls_, which Report puts in the run
// report.
class BootDevicePriorityDevice : public Device {
 public:
  BootDevicePriorityDevice(std::string name, UINTN position, UINT32 priority, UINT32 user_priority,
                           std::vector<PathPriority> paths)
      : Device("boot-device-priority", std::move(name)),
        position_(position),
        priority_(priority),
        user_priority_(user_priority),
        paths_(std::move(paths)) {
    protocol_.FindInsertPosition = FindInsertPosition;
    protocol_.GetPriority = GetPriority;
  }

  // Hands out the address of a member, so the device must stay alive and in place for as long as
  // the protocol can be called.
  void Install(Platform& platform) override {
    platform.Boot().InstallOnNewHandle(kBootDevicePriorityProtocolGuid, &protocol_);
  }
  void Report(nlohmann::json& section) const override { section["calls"] = calls_; }

 private:
  static BootDevicePriorityDevice* Of(BootDevicePriorityProtocol* This, const char* member) {
    Platform* platform = Platform::Active();
    if (platform == nullptr) return nullptr;
    // Counted before the lookup, so a call with an unknown This still shows in the statistics,
    // though not in calls_.
    platform->Stats().Count(std::string("BootDevicePriority.") + member);
    for (const auto& device : platform->Devices())
      if (auto* typed = dynamic_cast<BootDevicePriorityDevice*>(device.get()); typed && &typed->protocol_ == This)
        return typed;
    return nullptr;
  }
  // The configured position is capped at Count: 5 with a Count of 3 gives 3. A rejected call
  // leaves *Position alone and logs nothing.
  static EFI_STATUS EFIAPI FindInsertPosition(BootDevicePriorityProtocol* This, EFI_DEVICE_PATH_PROTOCOL* Path,
                                              UINT16* Order, UINTN, UINTN Count, UINT16 Number, UINTN* Position) {
    auto* device = Of(This, "FindInsertPosition");
    if (device == nullptr || Position == nullptr || Path == nullptr) return EFI_INVALID_PARAMETER;
    *Position = device->position_ < Count ? device->position_ : Count;
    device->calls_.push_back(
        {{"member", "FindInsertPosition"}, {"number", Number}, {"count", Count}, {"position", *Position}});
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetPriority(BootDevicePriorityProtocol* This, BOOLEAN UserMade,
                                       EFI_DEVICE_PATH_PROTOCOL* Path, UINT32* Priority) {
    auto* device = Of(This, "GetPriority");
    // Of has already run, so a call rejected for a null argument is still counted.
    if (device == nullptr || Priority == nullptr || Path == nullptr) return EFI_INVALID_PARAMETER;
    *Priority = device->PriorityOf(Path, UserMade != 0);
    device->calls_.push_back({{"member", "GetPriority"}, {"user_made", UserMade != 0}, {"priority", *Priority}});
    return EFI_SUCCESS;
  }

  // The first matching rule wins, so a longer prefix must be listed before a shorter one that also
  // begins the same path. A path NodesOf cannot read matches no rule and gets one of the two
  // general priorities.
  UINT32 PriorityOf(const EFI_DEVICE_PATH_PROTOCOL* path, bool user_made) const {
    std::vector<std::uint8_t> nodes = NodesOf(path);
    for (const PathPriority& rule : paths_) {
      // The size test has to come before std::equal, which reads as many bytes from the nodes as
      // the prefix holds. An empty prefix matches any path that has nodes.
      if (!nodes.empty() && rule.prefix.size() <= nodes.size() &&
          std::equal(rule.prefix.begin(), rule.prefix.end(), nodes.begin()))
        return rule.priority;
    }
    return user_made ? user_priority_ : priority_;
  }

  BootDevicePriorityProtocol protocol_{};
  UINTN position_;
  UINT32 priority_;
  UINT32 user_priority_;
  std::vector<PathPriority> paths_;
  // Starts as an array so that a run without calls reports an empty list, not null.
  nlohmann::json calls_ = nlohmann::json::array();
};

// Builds the device from its configuration. Without "paths" the rule list stays empty, and the two
// general priorities decide for each option.
std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "position", "priority", "user_priority", "paths"});
  std::vector<PathPriority> paths;
  if (auto rules = config.Get("paths")) {
    for (const ConfigNode& rule : rules->Items()) {
      rule.AllowOnly({"device_path", "priority"});
      std::vector<std::uint8_t> path = BuildDevicePath(rule["device_path"]);
      // The four-byte end node has to go, or the prefix could not match a path that continues past
      // it. NodesOf leaves it off the option's path as well, so both sides hold bare nodes. A
      // result under four bytes becomes an empty prefix.
      path.resize(path.size() >= 4 ? path.size() - 4 : 0);  // the end node
      paths.push_back({std::move(path), static_cast<UINT32>(rule["priority"].Unsigned(UINT32_MAX))});
    }
  }
  // When left out, the position is 0 and the priorities are 0x100 (256) and 0x200 (512).
  return std::make_unique<BootDevicePriorityDevice>(
      name, config.UnsignedOr("position", 0, 0xFFFF),
      static_cast<UINT32>(config.UnsignedOr("priority", 0x100, UINT32_MAX)),
      static_cast<UINT32>(config.UnsignedOr("user_priority", 0x200, UINT32_MAX)), std::move(paths));
}
REGISTER_DEVICE_KIND("boot-device-priority", Make);

}  // namespace
}  // namespace sim
