// Device kind "usb-device": a USB function behind a USB host controller (a PCI device) or
// a hub (another usb-device). Its handle carries the controller's or hub's path followed
// by Usb(port, interface), and EFI_USB_IO_PROTOCOL with its device and interface
// descriptors, the language table and string descriptors. A mass storage device also
// carries the medium's block I/O (and below it partitions and volumes) on that handle.
//
//   { "kind": "usb-device", "name": "stick", "controller": "xhci", "port": 2, "interface": 0,
//     "vendor_id": "0x0781", "product_id": "0x5581", "class": 8, "subclass": 6, "protocol": 80,
//     "strings": [ { "language": "0x0409", "manufacturer": "SanDisk", "product": "Ultra",
//                    "serial": "4C530001230517116083" } ],
//     "storage": { "blocks": 60063744, "partitions": [ ... ] } }
//
// The string indexes are 1 (manufacturer), 2 (product) and 3 (serial number), each 0 when
// no language has that string; the language table lists "strings" in order.
#include <map>

#include "sim/boot_services/boot_services.h"
#include "sim/devices/pci/path_parent.h"
#include "sim/devices/storage/storage_media.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "sim/protocols/firmware_pool.h"
#include "uefi/device_path_nodes.h"
#include "uefi/protocols/usb_io.h"

namespace sim {
namespace {

constexpr UINT8 kManufacturerIndex = 1;
constexpr UINT8 kProductIndex = 2;
constexpr UINT8 kSerialIndex = 3;

// Everything the device answers from, filled in by MakeUsbDevice. The descriptors are
// value-initialised, so fields not set there read as zero.
struct UsbSettings {
  std::string controller;
  // Kept because the controller is looked up only in Install, when the configuration node is no
  // longer at hand; it lets the lookup name the place in the description.
  std::string json_path;
  UINT8 port = 0;
  EFI_USB_DEVICE_DESCRIPTOR device{};
  EFI_USB_INTERFACE_DESCRIPTOR interface {};
  std::vector<UINT16> languages;
  std::map<std::pair<UINT16, UINT8>, std::u16string> strings;  // (language, index) -> text
  std::optional<StorageSettings> storage;
};

class UsbDevice;

// The protocol has to stay the first member: callers hold a pointer to it, and Of casts that
// pointer back to the whole instance to find the owner.
struct UsbIoInstance {
  EFI_USB_IO_PROTOCOL protocol;
  UsbDevice* owner;
};

class UsbDevice : public Device, public PathParent {
 public:
  UsbDevice(std::string name, UsbSettings settings)
      : Device("usb-device", std::move(name)), settings_(std::move(settings)) {
    if (settings_.storage) media_ = std::make_unique<StorageMedia>(*settings_.storage);
    // The instance points back at this object, so the device must not be copied or moved once
    // built.
    instance_.owner = this;
    EFI_USB_IO_PROTOCOL& io = instance_.protocol;
    io.UsbControlTransfer = ControlTransfer;
    io.UsbBulkTransfer = BulkTransfer;
    io.UsbAsyncInterruptTransfer = AsyncInterruptTransfer;
    io.UsbSyncInterruptTransfer = SyncInterruptTransfer;
    io.UsbIsochronousTransfer = IsochronousTransfer;
    io.UsbAsyncIsochronousTransfer = AsyncIsochronousTransfer;
    io.UsbGetDeviceDescriptor = GetDeviceDescriptor;
    io.UsbGetConfigDescriptor = GetConfigDescriptor;
    io.UsbGetInterfaceDescriptor = GetInterfaceDescriptor;
    io.UsbGetEndpointDescriptor = GetEndpointDescriptor;
    io.UsbGetStringDescriptor = GetStringDescriptor;
    io.UsbGetSupportedLanguages = GetSupportedLanguages;
    io.UsbPortReset = PortReset;
  }

  // Builds the device path from the parent's, then puts the path, USB I/O and the medium on one
  // handle. A hub's own path_ is empty until its Install has run, so a device behind it depends on
  // the hub's path being there first.
  void Install(Platform& platform) override {
    PathParent& controller = FindPathParent(platform, settings_.controller, settings_.json_path + "/controller");
    path_ = AppendNode(controller.DevicePath(), MakeNode(MESSAGING_DEVICE_PATH, MSG_USB_DP,
                                                         {settings_.port, settings_.interface.InterfaceNumber}));
    // handle_ is null before this call and is passed by address; the protocol and the medium below
    // then go on that same handle.
    InstallDevicePath(platform, &handle_, path_);
    if (EFI_ERROR(platform.Boot().InstallProtocol(&handle_, EFI_USB_IO_PROTOCOL_GUID, &instance_.protocol)))
      throw std::invalid_argument("the USB I/O protocol could not be installed");
    if (media_) media_->Install(platform, handle_, path_);
  }

  void Report(nlohmann::json& section) const override {
    section["controller"] = settings_.controller;
    section["port"] = settings_.port;
    section["string_requests"] = string_requests_;
    // Indexing creates the "storage" member, so it appears only for a device that has a medium.
    if (media_) media_->Report(section["storage"]);
  }

  const PathBytes& DevicePath() const override { return path_; }
  EFI_HANDLE Handle() const override { return handle_; }

 private:
  // Counts the call under the member's name, then recovers the device. A null This is still
  // counted and yields null, which callers turn into EFI_INVALID_PARAMETER where they need the
  // device. Any other This must be the protocol inside a UsbIoInstance; a copy of the protocol
  // alone would have no owner behind it.
  static UsbDevice* Of(EFI_USB_IO_PROTOCOL* This, const char* member) {
    if (Platform* platform = Platform::Active()) platform->Stats().Count(std::string("UsbIo.") + member);
    return This == nullptr ? nullptr : reinterpret_cast<UsbIoInstance*>(This)->owner;
  }

  // The model has no endpoints to talk to: transfers are refused.
  static EFI_STATUS EFIAPI ControlTransfer(EFI_USB_IO_PROTOCOL* This, EFI_USB_DEVICE_REQUEST*, EFI_USB_DATA_DIRECTION,
                                           UINT32, void*, UINTN, UINT32*) {
    // Called only for its count; the result is dropped, so even a null This gets EFI_UNSUPPORTED.
    Of(This, "UsbControlTransfer");
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI BulkTransfer(EFI_USB_IO_PROTOCOL* This, UINT8, void*, UINTN*, UINTN, UINT32*) {
    Of(This, "UsbBulkTransfer");
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI AsyncInterruptTransfer(EFI_USB_IO_PROTOCOL* This, UINT8, BOOLEAN, UINTN, UINTN,
                                                  EFI_ASYNC_USB_TRANSFER_CALLBACK, void*) {
    Of(This, "UsbAsyncInterruptTransfer");
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI SyncInterruptTransfer(EFI_USB_IO_PROTOCOL* This, UINT8, void*, UINTN*, UINTN, UINT32*) {
    Of(This, "UsbSyncInterruptTransfer");
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI IsochronousTransfer(EFI_USB_IO_PROTOCOL* This, UINT8, void*, UINTN, UINT32*) {
    Of(This, "UsbIsochronousTransfer");
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI AsyncIsochronousTransfer(EFI_USB_IO_PROTOCOL* This, UINT8, void*, UINTN,
                                                    EFI_ASYNC_USB_TRANSFER_CALLBACK, void*) {
    Of(This, "UsbAsyncIsochronousTransfer");
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI GetDeviceDescriptor(EFI_USB_IO_PROTOCOL* This, EFI_USB_DEVICE_DESCRIPTOR* Descriptor) {
    UsbDevice* device = Of(This, "UsbGetDeviceDescriptor");
    if (device == nullptr || Descriptor == nullptr) return EFI_INVALID_PARAMETER;
    *Descriptor = device->settings_.device;
    return EFI_SUCCESS;
  }
  // The descriptor is the same for every device: one configuration with value 1, one interface, no
  // description string, bus powered, and a maximum of 50 units of 2 mA, or 100 mA. Its total
  // length covers this descriptor and one interface descriptor, 9 + 9 = 18 bytes in the packed USB
  // layout, with nothing added for endpoints.
  static EFI_STATUS EFIAPI GetConfigDescriptor(EFI_USB_IO_PROTOCOL* This, EFI_USB_CONFIG_DESCRIPTOR* Descriptor) {
    UsbDevice* device = Of(This, "UsbGetConfigDescriptor");
    if (device == nullptr || Descriptor == nullptr) return EFI_INVALID_PARAMETER;
    *Descriptor = {sizeof(EFI_USB_CONFIG_DESCRIPTOR),
                   2,
                   static_cast<UINT16>(sizeof(EFI_USB_CONFIG_DESCRIPTOR) + sizeof(EFI_USB_INTERFACE_DESCRIPTOR)),
                   1,
                   1,
                   0,
                   0x80,
                   50};
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetInterfaceDescriptor(EFI_USB_IO_PROTOCOL* This, EFI_USB_INTERFACE_DESCRIPTOR* Descriptor) {
    UsbDevice* device = Of(This, "UsbGetInterfaceDescriptor");
    if (device == nullptr || Descriptor == nullptr) return EFI_INVALID_PARAMETER;
    *Descriptor = device->settings_.interface;
    return EFI_SUCCESS;
  }
  // The endpoint index and the output pointer are ignored, so the answer is the same for any
  // arguments.
  static EFI_STATUS EFIAPI GetEndpointDescriptor(EFI_USB_IO_PROTOCOL* This, UINT8, EFI_USB_ENDPOINT_DESCRIPTOR*) {
    Of(This, "UsbGetEndpointDescriptor");
    return EFI_NOT_FOUND;  // the interface has no endpoints
  }
  // Looks up the exact pair of language and index, with no fallback to another language. Index 0,
  // which USB reserves for the language table, is never stored and so gives EFI_NOT_FOUND. On
  // success the caller receives a string from FirmwarePoolString rather than a pointer into the
  // settings.
  static EFI_STATUS EFIAPI GetStringDescriptor(EFI_USB_IO_PROTOCOL* This, UINT16 LangID, UINT8 StringID,
                                               CHAR16** String) {
    UsbDevice* device = Of(This, "UsbGetStringDescriptor");
    if (device == nullptr || String == nullptr) return EFI_INVALID_PARAMETER;
    // Logged before the lookup, so the report also shows requests for strings that do not exist.
    device->string_requests_.push_back({{"language", LangID}, {"index", StringID}});
    auto found = device->settings_.strings.find({LangID, StringID});
    if (found == device->settings_.strings.end()) return EFI_NOT_FOUND;
    *String = FirmwarePoolString(found->second);
    return *String == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }
  // Hands out a pointer to the device's own table, not a copy: the caller must not free it, and it
  // holds only while the device lives and the vector is unchanged. The size is in bytes, so two
  // languages give 4.
  static EFI_STATUS EFIAPI GetSupportedLanguages(EFI_USB_IO_PROTOCOL* This, UINT16** LangIDTable, UINT16* TableSize) {
    UsbDevice* device = Of(This, "UsbGetSupportedLanguages");
    if (device == nullptr || LangIDTable == nullptr || TableSize == nullptr) return EFI_INVALID_PARAMETER;
    if (device->settings_.languages.empty()) return EFI_UNSUPPORTED;
    *LangIDTable = device->settings_.languages.data();
    *TableSize = static_cast<UINT16>(device->settings_.languages.size() * sizeof(UINT16));
    return EFI_SUCCESS;
  }
  // Nothing is reset, as the device keeps no transfer state; only the call is counted.
  static EFI_STATUS EFIAPI PortReset(EFI_USB_IO_PROTOCOL* This) {
    return Of(This, "UsbPortReset") == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
  }

  // Must not change after Install, because GetSupportedLanguages gives out a pointer into it.
  UsbSettings settings_;
  std::unique_ptr<StorageMedia> media_;
  UsbIoInstance instance_{};
  // Starts as an array so that a run without requests reports an empty list instead of null.
  nlohmann::json string_requests_ = nlohmann::json::array();
  PathBytes path_;
  EFI_HANDLE handle_ = nullptr;
};

// Adds each entry's language to the table, even if the entry has no strings. A language given
// twice is listed twice, and the later text replaces the earlier one for the same index.
void ReadStrings(const ConfigNode& list, UsbSettings& settings) {
  for (const ConfigNode& entry : list.Items()) {
    entry.AllowOnly({"language", "manufacturer", "product", "serial"});
    UINT16 language = static_cast<UINT16>(entry["language"].Unsigned(0xFFFF));
    settings.languages.push_back(language);
    const std::pair<std::string_view, UINT8> kinds[] = {
        {"manufacturer", kManufacturerIndex}, {"product", kProductIndex}, {"serial", kSerialIndex}};
    for (const auto& [key, index] : kinds) {
      if (!entry.Has(key)) continue;
      settings.strings[{language, index}] = entry[key].Utf16();
      // One language with the string is enough to set the descriptor's index, so a device may
      // announce a product string that another listed language answers with EFI_NOT_FOUND.
      if (index == kManufacturerIndex) settings.device.StrManufacturer = index;
      if (index == kProductIndex) settings.device.StrProduct = index;
      if (index == kSerialIndex) settings.device.StrSerialNumber = index;
    }
  }
}

// Turns the entry into descriptors, strings and an optional medium. The limit given with each
// number matches the width of the field it is cast to.
std::unique_ptr<Device> MakeUsbDevice(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "controller", "port", "interface", "vendor_id", "product_id", "class", "subclass",
                    "protocol", "strings", "storage"});
  UsbSettings settings;
  settings.controller = config["controller"].String();
  settings.json_path = config.Path();
  settings.port = static_cast<UINT8>(config["port"].Unsigned(0xFF));

  EFI_USB_DEVICE_DESCRIPTOR& device = settings.device;
  device.Length = sizeof(EFI_USB_DEVICE_DESCRIPTOR);
  device.DescriptorType = 1;
  // Binary-coded decimal: 0x0200 announces USB 2.0.
  device.BcdUSB = 0x0200;
  device.MaxPacketSize0 = 64;
  device.IdVendor = static_cast<UINT16>(config["vendor_id"].Unsigned(0xFFFF));
  device.IdProduct = static_cast<UINT16>(config["product_id"].Unsigned(0xFFFF));
  // Agrees with GetConfigDescriptor, which describes a single configuration.
  device.NumConfigurations = 1;

  // The endpoint count is left at zero, in step with GetEndpointDescriptor finding none.
  EFI_USB_INTERFACE_DESCRIPTOR& interface = settings.interface;
  interface.Length = sizeof(EFI_USB_INTERFACE_DESCRIPTOR);
  interface.DescriptorType = 4;
  // This number also goes into the Usb node of the device path, so it tells apart two functions on
  // the same port.
  interface.InterfaceNumber = static_cast<UINT8>(config.UnsignedOr("interface", 0, 0xFF));
  // The class goes into the interface descriptor only; the device descriptor keeps class 0, which
  // in USB means that the interfaces define it.
  interface.InterfaceClass = static_cast<UINT8>(config.UnsignedOr("class", 0, 0xFF));
  interface.InterfaceSubClass = static_cast<UINT8>(config.UnsignedOr("subclass", 0, 0xFF));
  interface.InterfaceProtocol = static_cast<UINT8>(config.UnsignedOr("protocol", 0, 0xFF));

  if (auto strings = config.Get("strings")) ReadStrings(*strings, settings);
  // The keys are checked against the list in the storage header, so a key added there is accepted
  // here as well. An unknown one fails on its own node, which points the error at that member.
  if (auto storage = config.Get("storage")) {
    for (const auto& [key, value] : storage->Members())
      if (std::find(std::begin(kStorageKeys), std::end(kStorageKeys), key) == std::end(kStorageKeys))
        value.Fail("unknown member");
    // Defaults for a USB medium: 512-byte blocks, removable and writable.
    settings.storage = ReadStorageSettings(*storage, {512, true, false});
  }
  return std::make_unique<UsbDevice>(name, std::move(settings));
}
REGISTER_DEVICE_KIND("usb-device", MakeUsbDevice);

}  // namespace
}  // namespace sim
