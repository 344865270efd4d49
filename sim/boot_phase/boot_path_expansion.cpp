#include "sim/boot_phase/boot_path_expansion.h"

#include <cstring>
#include <optional>
#include <span>

#include "sim/boot_services/boot_services.h"
#include "sim/boot_services/device_path_walk.h"
#include "sim/platform/platform.h"
#include "uefi/device_path_nodes.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/load_file.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/protocols/usb_io.h"

namespace sim {
namespace {

// A path's nodes (end node excluded) as byte views into it.
std::vector<std::span<const std::uint8_t>> Nodes(const PathBytes& path) {
  std::vector<std::span<const std::uint8_t>> nodes;
  std::optional<DevicePathShape> shape = MeasureDevicePath(AsPath(path));
  if (!shape) return nodes;
  for (std::size_t offset : shape->node_offsets) {
    const std::size_t length = path[offset + 2] | path[offset + 3] << 8;
    nodes.emplace_back(path.data() + offset, length);
  }
  return nodes;
}

bool IsNode(std::span<const std::uint8_t> node, std::uint8_t type, std::uint8_t subtype) {
  return node[0] == type && node[1] == subtype;
}

// `nodes` followed by the end node.
PathBytes Join(const std::vector<std::span<const std::uint8_t>>& nodes) {
  PathBytes path;
  for (const auto& node : nodes) path.insert(path.end(), node.begin(), node.end());
  const PathBytes end = EndNode();
  path.insert(path.end(), end.begin(), end.end());
  return path;
}

// The nodes of `device`'s path followed by the option's nodes from `from` on.
PathBytes Graft(const PathBytes& device, const std::vector<std::span<const std::uint8_t>>& option, std::size_t from) {
  std::vector<std::span<const std::uint8_t>> nodes = Nodes(device);
  nodes.insert(nodes.end(), option.begin() + static_cast<std::ptrdiff_t>(from), option.end());
  return Join(nodes);
}

PathBytes HandlePath(Platform& platform, EFI_HANDLE handle) {
  auto* path =
      static_cast<EFI_DEVICE_PATH_PROTOCOL*>(platform.Boot().FindProtocol(handle, EFI_DEVICE_PATH_PROTOCOL_GUID));
  return path == nullptr ? PathBytes{} : CopyPath(path);
}

// A hard drive node names the same partition: number, signature type and signature.
bool SamePartition(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() < sizeof(HARDDRIVE_DEVICE_PATH) || b.size() < sizeof(HARDDRIVE_DEVICE_PATH)) return false;
  return std::memcmp(a.data() + offsetof(HARDDRIVE_DEVICE_PATH, PartitionNumber),
                     b.data() + offsetof(HARDDRIVE_DEVICE_PATH, PartitionNumber), 4) == 0 &&
         std::memcmp(a.data() + offsetof(HARDDRIVE_DEVICE_PATH, Signature),
                     b.data() + offsetof(HARDDRIVE_DEVICE_PATH, Signature), 16) == 0 &&
         a[offsetof(HARDDRIVE_DEVICE_PATH, SignatureType)] == b[offsetof(HARDDRIVE_DEVICE_PATH, SignatureType)];
}

std::vector<PathBytes> ExpandHardDrive(Platform& platform, const std::vector<std::span<const std::uint8_t>>& option) {
  std::vector<PathBytes> full;
  for (EFI_HANDLE handle : platform.Boot().FindHandles(EFI_BLOCK_IO_PROTOCOL_GUID)) {
    const PathBytes device = HandlePath(platform, handle);
    const auto nodes = Nodes(device);
    if (nodes.empty() || !IsNode(nodes.back(), MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)) continue;
    if (SamePartition(nodes.back(), option.front())) full.push_back(Graft(device, option, 1));
  }
  return full;
}

std::u16string UsbSerial(EFI_USB_IO_PROTOCOL* usb, const EFI_USB_DEVICE_DESCRIPTOR& device, Platform& platform) {
  if (device.StrSerialNumber == 0) return {};
  CHAR16* text = nullptr;
  if (EFI_ERROR(usb->UsbGetStringDescriptor(usb, 0x0409, device.StrSerialNumber, &text)) || text == nullptr) return {};
  std::u16string serial(text);
  platform.SystemTable()->BootServices->FreePool(text);
  return serial;
}

// The USB WWID node: interface number, vendor and product ids, then the serial number
// (UTF-16, no terminator). A USB class node: vendor, product, class, subclass and
// protocol, 0xFFFF / 0xFF matching anything.
bool UsbMatches(Platform& platform, EFI_USB_IO_PROTOCOL* usb, std::span<const std::uint8_t> node) {
  EFI_USB_DEVICE_DESCRIPTOR device{};
  EFI_USB_INTERFACE_DESCRIPTOR interface {};
  if (EFI_ERROR(usb->UsbGetDeviceDescriptor(usb, &device)) ||
      EFI_ERROR(usb->UsbGetInterfaceDescriptor(usb, &interface)))
    return false;
  auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(node[at] | node[at + 1] << 8); };
  if (IsNode(node, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP)) {
    if (node.size() < sizeof(USB_WWID_DEVICE_PATH)) return false;
    if (u16(4) != interface.InterfaceNumber || u16(6) != device.IdVendor || u16(8) != device.IdProduct) return false;
    std::u16string serial;
    for (std::size_t at = sizeof(USB_WWID_DEVICE_PATH); at + 1 < node.size(); at += 2)
      serial.push_back(static_cast<char16_t>(u16(at)));
    while (!serial.empty() && serial.back() == 0) serial.pop_back();
    return serial == UsbSerial(usb, device, platform);
  }
  if (node.size() < sizeof(USB_CLASS_DEVICE_PATH)) return false;
  // A device whose descriptor leaves the class to its interfaces has the interface's.
  const bool by_interface = device.DeviceClass == 0;
  const std::uint8_t klass = by_interface ? interface.InterfaceClass : device.DeviceClass;
  const std::uint8_t subclass = by_interface ? interface.InterfaceSubClass : device.DeviceSubClass;
  const std::uint8_t protocol = by_interface ? interface.InterfaceProtocol : device.DeviceProtocol;
  auto field = [](unsigned wanted, unsigned any, unsigned actual) { return wanted == any || wanted == actual; };
  return field(u16(4), 0xFFFF, device.IdVendor) && field(u16(6), 0xFFFF, device.IdProduct) &&
         field(node[8], 0xFF, klass) && field(node[9], 0xFF, subclass) && field(node[10], 0xFF, protocol);
}

std::vector<PathBytes> ExpandUsb(Platform& platform, const std::vector<std::span<const std::uint8_t>>& option) {
  std::vector<PathBytes> full;
  for (EFI_HANDLE handle : platform.Boot().FindHandles(EFI_USB_IO_PROTOCOL_GUID)) {
    auto* usb = static_cast<EFI_USB_IO_PROTOCOL*>(platform.Boot().FindProtocol(handle, EFI_USB_IO_PROTOCOL_GUID));
    if (usb != nullptr && UsbMatches(platform, usb, option.front()))
      full.push_back(Graft(HandlePath(platform, handle), option, 1));
  }
  return full;
}

bool Removable(Platform& platform, EFI_HANDLE handle) {
  auto* block = static_cast<EFI_BLOCK_IO_PROTOCOL*>(platform.Boot().FindProtocol(handle, EFI_BLOCK_IO_PROTOCOL_GUID));
  return block != nullptr && block->Media != nullptr && block->Media->RemovableMedia;
}

// A file path alone: every file system, removable media first, then fixed ones.
std::vector<PathBytes> ExpandFilePath(Platform& platform, const std::vector<std::span<const std::uint8_t>>& option) {
  std::vector<PathBytes> removable, fixed;
  for (EFI_HANDLE handle : platform.Boot().FindHandles(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID))
    (Removable(platform, handle) ? removable : fixed).push_back(Graft(HandlePath(platform, handle), option, 0));
  removable.insert(removable.end(), fixed.begin(), fixed.end());
  return removable;
}

PathBytes WithDefaultFile(const PathBytes& device) {
  std::vector<std::uint8_t> name;
  for (const char16_t* c = kRemovableMediaFile; *c; ++c) PutU16(name, *c);
  PutU16(name, 0);
  return AppendNode(device, MakeNode(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, name));
}

// The handle whose path is all of `path`, for `protocol`; null when none is.
EFI_HANDLE WholeDevice(Platform& platform, const EFI_GUID& protocol, const PathBytes& path) {
  PathBytes copy = path;
  EFI_DEVICE_PATH_PROTOCOL* remaining = AsPath(copy);
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status =
      platform.SystemTable()->BootServices->LocateDevicePath(const_cast<EFI_GUID*>(&protocol), &remaining, &handle);
  if (EFI_ERROR(status) || remaining->Type != END_DEVICE_PATH_TYPE) return nullptr;
  return handle;
}

bool StartsWith(const PathBytes& path, const PathBytes& prefix) {
  const std::size_t nodes = prefix.size() - 4;  // without the end node
  return path.size() > nodes && std::memcmp(path.data(), prefix.data(), nodes) == 0;
}

// A full path to targets: a file as it stands; a device through its load-file protocol,
// or the default file of its file system or of the file systems below it.
void AddTargets(Platform& platform, const PathBytes& full, std::vector<BootTarget>& targets) {
  const auto nodes = Nodes(full);
  for (const auto& node : nodes)
    if (IsNode(node, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP)) {
      targets.push_back({BootTarget::Kind::File, full});
      return;
    }
  EFI_BOOT_SERVICES* boot = platform.SystemTable()->BootServices;
  if (EFI_HANDLE device = WholeDevice(platform, EFI_DEVICE_PATH_PROTOCOL_GUID, full))
    boot->ConnectController(device, nullptr, nullptr, TRUE);
  if (WholeDevice(platform, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, full)) {
    targets.push_back({BootTarget::Kind::File, WithDefaultFile(full)});
    return;
  }
  // A load-file device takes the rest of the path as its own (a network adapter's IP
  // node, a vendor node), so a handle on any part of the path serves.
  PathBytes copy = full;
  EFI_DEVICE_PATH_PROTOCOL* remaining = AsPath(copy);
  EFI_HANDLE load_file = nullptr;
  if (!EFI_ERROR(boot->LocateDevicePath(const_cast<EFI_GUID*>(&EFI_LOAD_FILE_PROTOCOL_GUID), &remaining, &load_file))) {
    targets.push_back({BootTarget::Kind::LoadFile, full});
    return;
  }
  for (EFI_HANDLE handle : platform.Boot().FindHandles(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID)) {
    const PathBytes below = HandlePath(platform, handle);
    if (StartsWith(below, full)) targets.push_back({BootTarget::Kind::File, WithDefaultFile(below)});
  }
}

}  // namespace

BootPathExpansion ExpandBootPath(Platform& platform, const PathBytes& option_path) {
  BootPathExpansion expansion;
  const auto option = Nodes(option_path);
  if (option.empty()) {
    expansion.problem = "the option's device path is empty";
    return expansion;
  }
  const auto first = option.front();
  std::vector<PathBytes> full;
  const char* short_form = nullptr;
  if (IsNode(first, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)) {
    full = ExpandHardDrive(platform, option);
    short_form = "no partition has the signature of the option's hard drive node";
  } else if (IsNode(first, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP) ||
             IsNode(first, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP)) {
    full = ExpandUsb(platform, option);
    short_form = "no USB device matches the option's USB node";
  } else if (IsNode(first, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP)) {
    full = ExpandFilePath(platform, option);
    short_form = "no file system to look for the file on";
  } else {
    full.push_back(option_path);
  }
  if (full.empty()) {
    expansion.problem = short_form;
    return expansion;
  }
  for (const PathBytes& path : full) AddTargets(platform, path, expansion.targets);
  if (expansion.targets.empty()) expansion.problem = "no file system or load-file device at the option's path";
  return expansion;
}

}  // namespace sim
