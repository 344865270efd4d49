// Device kind "handle-inventory": publishes nothing; its section of the run report lists
// every handle at the end of the run with its protocols (by name where the simulator
// knows them) and its device path as hex.
//
//   { "kind": "handle-inventory" }
#include <cstdio>
#include <utility>

#include "platform_records/flash_map.h"
#include "platform_records/shared_state.h"
#include "platform_records/signal_points.h"
#include "sim/boot_services/boot_services.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "uefi/protocols/boot_device_priority.h"
#include "uefi/protocols/boot_manager_services.h"
#include "uefi/protocols/device_path_utilities.h"
#include "uefi/protocols/hii_config_routing.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/protocols/hii_image.h"
#include "uefi/protocols/hii_string.h"
#include "uefi/protocols/load_file.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi/protocols/pcd.h"
#include "uefi/protocols/platform_feature_data.h"
#include "uefi/protocols/platform_services.h"
#include "uefi/protocols/runtime_address_registration.h"
#include "uefi/protocols/smm_communication.h"
#include "uefi/protocols/smm_communication_buffer.h"
#include "uefi/protocols/smm_variable.h"
#include "uefi/protocols/storage_port_map.h"

namespace sim {
namespace {

// Names used in the report in place of raw GUIDs. To name another protocol, add a pair here; one
// that is missing still appears, as its GUID. If a GUID were listed twice, the earlier name would
// be used.
const std::pair<EFI_GUID, const char*> kNames[] = {
    {EFI_DEVICE_PATH_PROTOCOL_GUID, "DevicePath"},
    {EFI_LOADED_IMAGE_PROTOCOL_GUID, "LoadedImage"},
    {EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID, "LoadedImageDevicePath"},
    {EFI_LOAD_FILE_PROTOCOL_GUID, "LoadFile"},
    {EFI_DEVICE_PATH_UTILITIES_PROTOCOL_GUID, "DevicePathUtilities"},
    {EFI_HII_DATABASE_PROTOCOL_GUID, "HiiDatabase"},
    {EFI_HII_STRING_PROTOCOL_GUID, "HiiString"},
    {EFI_HII_FONT_PROTOCOL_GUID, "HiiFont"},
    {EFI_HII_IMAGE_PROTOCOL_GUID, "HiiImage"},
    {EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, "HiiConfigRouting"},
    {EFI_PCD_PROTOCOL_GUID, "Pcd"},
    {EFI_SMM_COMMUNICATION_PROTOCOL_GUID, "SmmCommunication"},
    {kSmmCommunicationBufferProtocolGuid, "SmmCommunicationBuffer"},
    {kSmmVariableProtocolGuid, "SmmVariable"},
    {kSmmVariableWriteReadyGuid, "SmmVariableWriteReady"},
    {kRuntimeAddressRegistrationProtocolGuid, "RuntimeAddressRegistration"},
    {kPlatformServicesProtocolGuid, "PlatformServices"},
    {kPlatformFeatureDataProtocolGuid, "PlatformFeatureData"},
    {kBootManagerServicesProtocolGuid, "BootManagerServices"},
    {kBootDevicePriorityProtocolGuid, "BootDevicePriority"},
    {kSignalPointListProtocolGuid, "SignalPointList"},
    {kBootManagerSharedStateGuid, "BootManagerSharedState"},
    {kFlashMapCopyProtocolGuid, "FlashMapCopy"},
    {kStoragePortMapProtocolGuid, "StoragePortMap"},
    {{0x60ff8964, 0xe906, 0x41d0, {0xaf, 0xed, 0xf2, 0x41, 0xe9, 0x74, 0xe0, 0x8e}}, "DxeSmmReadyToLock"},
};

// A linear search is enough for a table this short that is read while the report is built.
std::string ProtocolName(const EFI_GUID& guid) {
  for (const auto& [known, name] : kNames)
    if (known == guid) return name;
  return FormatGuid(guid);
}

// A device path's bytes, end node included, as hex; the walk stops at a malformed node.
std::string PathHex(const EFI_DEVICE_PATH_PROTOCOL* path) {
  // The path must not be null; Report calls this just for handles that have a device path.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(path);
  std::size_t at = 0;
  // The limit of 64 nodes ends the walk even if no end node turns up.
  for (int nodes = 0; nodes < 64; ++nodes) {
    // Bytes 2 and 3 of a node hold its length, low byte first, header included: 04 00 is 4 and 2c
    // 01 is 300. The length is put together from bytes, so the node needs no alignment.
    std::size_t length = bytes[at + 2] | bytes[at + 3] << 8;
    // A node header alone takes 4 bytes. A smaller length is malformed, and a length of 0 would
    // keep the walk on the same node; the nodes before it are still printed.
    if (length < 4) break;
    at += length;
    // By now the position is past the node, hence the subtraction to look back at its type and
    // subtype. The bytes 7f ff 04 00 are counted first and then end the walk, so the text finishes
    // with "7fff0400". An end-of-instance node has another subtype and does not stop it.
    if (bytes[at - length] == 0x7F && bytes[at - length + 1] == 0xFF) break;
  }
  std::string text;
  // Two hex digits and the terminating null that snprintf writes.
  char digits[3];
  for (std::size_t i = 0; i < at; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

class HandleInventoryDevice : public Device {
 public:
  explicit HandleInventoryDevice(std::string name) : Device("handle-inventory", std::move(name)) {}
  void Install(Platform& platform) override { platform_ = &platform; }
  void Report(nlohmann::json& section) const override {
    nlohmann::json handles = nlohmann::json::array();
    if (platform_ == nullptr) {
      section["handles"] = handles;
      return;
    }
    BootServices& boot = platform_->Boot();
    for (EFI_HANDLE handle : boot.AllHandles()) {
      nlohmann::json protocols = nlohmann::json::array();
      for (const EFI_GUID& guid : boot.ProtocolsOn(handle)) protocols.push_back(ProtocolName(guid));
      nlohmann::json entry = {{"protocols", protocols}};
      if (auto* path =
              static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(boot.FindProtocol(handle, EFI_DEVICE_PATH_PROTOCOL_GUID)))
        entry["device_path"] = PathHex(path);
      if (auto name = boot.ImageName(handle)) entry["image"] = *name;
      handles.push_back(entry);
    }
    section["handles"] = handles;
  }

 private:
  Platform* platform_ = nullptr;
};

// The same function name is used by the shared-records device; the unnamed namespace keeps the two
// apart at link time.
std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name"});
  return std::make_unique<HandleInventoryDevice>(name);
}
REGISTER_DEVICE_KIND("handle-inventory", Make);

}  // namespace
}  // namespace sim
