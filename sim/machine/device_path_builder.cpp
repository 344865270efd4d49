#include "sim/machine/device_path_builder.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "uefi/device_path_nodes.h"

namespace sim {
namespace {

class NodeWriter {
 public:
  // Starts with the four-byte header common to device path nodes: type, subtype and a 16-bit
  // length left at zero until Finish knows the size.
  NodeWriter(std::uint8_t type, std::uint8_t subtype) : bytes_{type, subtype, 0, 0} {}
  NodeWriter& U8(std::uint64_t value) { return Put(value, 1); }
  NodeWriter& U16(std::uint64_t value) { return Put(value, 2); }
  NodeWriter& U32(std::uint64_t value) { return Put(value, 4); }
  NodeWriter& U64(std::uint64_t value) { return Put(value, 8); }
  NodeWriter& Raw(const std::vector<std::uint8_t>& data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  NodeWriter& Guid(const EFI_GUID& guid) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&guid);
    bytes_.insert(bytes_.end(), raw, raw + sizeof guid);
    return *this;
  }
  NodeWriter& Zeros(std::size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
  }
  // Call it last: the length it stores counts the header and everything appended so far. An acpi
  // node with two 32-bit fields gets 12, stored as 0C 00. The node argument only serves to locate
  // the error.
  std::vector<std::uint8_t> Finish(const ConfigNode& node) {
    if (bytes_.size() > 0xFFFF) node.Fail("device path node longer than 65535 bytes");
    bytes_[2] = static_cast<std::uint8_t>(bytes_.size());
    bytes_[3] = static_cast<std::uint8_t>(bytes_.size() >> 8);
    return bytes_;
  }

 private:
  // Writes the low byte first and discards bits beyond the width, so values must already be
  // limited by the caller.
  NodeWriter& Put(std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  std::vector<std::uint8_t> bytes_;
};

// "PNP0A03" -> the compressed EISA id; a number is taken as is.
std::uint32_t EisaId(const ConfigNode& node) {
  // Only a JSON number is taken as a raw id. A string is always parsed as three letters and four
  // digits, so "0x0A0341D0" is rejected.
  if (!node.Json().is_string()) return static_cast<std::uint32_t>(node.Unsigned(0xFFFFFFFF));
  std::string text = node.String();
  if (text.size() != 7) node.Fail("expected an EISA id such as \"PNP0A03\"");
  std::uint32_t letters = 0;
  for (int i = 0; i < 3; ++i) {
    char c = text[i];
    if (c < 'A' || c > 'Z') node.Fail("expected an EISA id such as \"PNP0A03\"");
    // Letters count from 1, so P, N, P are 16, 14, 16 and pack to 0x41D0.
    letters = letters << 5 | static_cast<std::uint32_t>(c - 'A' + 1);
  }
  std::uint32_t product = 0;
  for (int i = 3; i < 7; ++i) {
    char c = text[i];
    // Lower-case hex digits are refused, just like lower-case letters in the prefix. "0A03" gives
    // 0x0A03, making the whole id for "PNP0A03" 0x0A0341D0.
    int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (digit < 0) node.Fail("expected an EISA id such as \"PNP0A03\"");
    product = product << 4 | static_cast<std::uint32_t>(digit);
  }
  // As device paths store it: the three letters in 5 bits each in the low word
  // ("PNP" = 0x41D0), the product number in the high word.
  return letters | product << 16;
}

// Shorter input is padded with zeros at the end, so a six-byte MAC address fills the first six of
// its 32 bytes. Longer input is an error instead of being cut, since the following fields depend
// on a fixed offset.
std::vector<std::uint8_t> FixedBytes(const ConfigNode& node, std::size_t size, const char* what) {
  auto bytes = node.Bytes();
  if (bytes.size() > size) node.Fail(std::string(what) + " longer than " + std::to_string(size) + " bytes");
  bytes.resize(size, 0);
  return bytes;
}

// An optional address member of a node, zero when absent.
std::vector<std::uint8_t> IpAddress(const ConfigNode& node, const char* key, std::size_t size, const char* what) {
  auto member = node.Get(key);
  return member ? FixedBytes(*member, size, what) : std::vector<std::uint8_t>(size, 0);
}

std::vector<std::uint8_t> BuildAcpi(const ConfigNode& node) {
  node.AllowOnly({"node", "hid", "uid"});
  return NodeWriter(ACPI_DEVICE_PATH, ACPI_DP)
      .U32(EisaId(node["hid"]))
      .U32(node.UnsignedOr("uid", 0, 0xFFFFFFFF))
      .Finish(node);
}

std::vector<std::uint8_t> BuildPci(const ConfigNode& node) {
  node.AllowOnly({"node", "device", "function"});
  return NodeWriter(HARDWARE_DEVICE_PATH, HW_PCI_DP)
      .U8(node.UnsignedOr("function", 0, 7))
      .U8(node["device"].Unsigned(31))
      .Finish(node);
}

std::vector<std::uint8_t> BuildSata(const ConfigNode& node) {
  node.AllowOnly({"node", "port", "multiplier", "lun"});
  return NodeWriter(MESSAGING_DEVICE_PATH, MSG_SATA_DP)
      .U16(node["port"].Unsigned(0xFFFF))
      .U16(node.UnsignedOr("multiplier", 0xFFFF, 0xFFFF))
      .U16(node.UnsignedOr("lun", 0, 0xFFFF))
      .Finish(node);
}

std::vector<std::uint8_t> BuildNvme(const ConfigNode& node) {
  node.AllowOnly({"node", "namespace", "eui64"});
  auto eui64 = node.Get("eui64");
  return NodeWriter(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP)
      .U32(node["namespace"].Unsigned(0xFFFFFFFF))
      .Raw(eui64 ? FixedBytes(*eui64, 8, "EUI-64") : std::vector<std::uint8_t>(8, 0))
      .Finish(node);
}

std::vector<std::uint8_t> BuildUsb(const ConfigNode& node) {
  node.AllowOnly({"node", "port", "interface"});
  return NodeWriter(MESSAGING_DEVICE_PATH, MSG_USB_DP)
      .U8(node["port"].Unsigned(0xFF))
      .U8(node.UnsignedOr("interface", 0, 0xFF))
      .Finish(node);
}

std::vector<std::uint8_t> BuildScsi(const ConfigNode& node) {
  node.AllowOnly({"node", "target", "lun"});
  return NodeWriter(MESSAGING_DEVICE_PATH, MSG_SCSI_DP)
      .U16(node["target"].Unsigned(0xFFFF))
      .U16(node.UnsignedOr("lun", 0, 0xFFFF))
      .Finish(node);
}

std::vector<std::uint8_t> BuildMacAddress(const ConfigNode& node) {
  node.AllowOnly({"node", "address", "if_type"});
  return NodeWriter(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP)
      .Raw(FixedBytes(node["address"], 32, "MAC address"))
      .U8(node.UnsignedOr("if_type", 1, 0xFF))
      .Finish(node);
}

std::vector<std::uint8_t> BuildIpv4(const ConfigNode& node) {
  node.AllowOnly({"node", "local", "remote", "local_port", "remote_port", "protocol", "static", "gateway", "mask"});
  auto address = [&](const char* key) { return IpAddress(node, key, 4, "IPv4 address"); };
  return NodeWriter(MESSAGING_DEVICE_PATH, MSG_IPv4_DP)
      .Raw(address("local"))
      .Raw(address("remote"))
      .U16(node.UnsignedOr("local_port", 0, 0xFFFF))
      .U16(node.UnsignedOr("remote_port", 0, 0xFFFF))
      .U16(node.UnsignedOr("protocol", 6, 0xFFFF))
      .U8(node.BoolOr("static", false))
      .Raw(address("gateway"))
      .Raw(address("mask"))
      .Finish(node);
}

std::vector<std::uint8_t> BuildIpv6(const ConfigNode& node) {
  node.AllowOnly({"node", "local", "remote", "local_port", "remote_port", "protocol", "origin", "prefix", "gateway"});
  auto address = [&](const char* key) { return IpAddress(node, key, 16, "IPv6 address"); };
  return NodeWriter(MESSAGING_DEVICE_PATH, MSG_IPv6_DP)
      .Raw(address("local"))
      .Raw(address("remote"))
      .U16(node.UnsignedOr("local_port", 0, 0xFFFF))
      .U16(node.UnsignedOr("remote_port", 0, 0xFFFF))
      .U16(node.UnsignedOr("protocol", 6, 0xFFFF))
      .U8(node.UnsignedOr("origin", 0, 2))
      .U8(node.UnsignedOr("prefix", 0, 128))
      .Raw(address("gateway"))
      .Finish(node);
}

std::vector<std::uint8_t> BuildVlan(const ConfigNode& node) {
  node.AllowOnly({"node", "id"});
  return NodeWriter(MESSAGING_DEVICE_PATH, MSG_VLAN_DP).U16(node["id"].Unsigned(4094)).Finish(node);
}

std::vector<std::uint8_t> BuildUri(const ConfigNode& node) {
  node.AllowOnly({"node", "uri"});
  std::string uri = node["uri"].String();
  return NodeWriter(MESSAGING_DEVICE_PATH, MSG_URI_DP)
      .Raw(std::vector<std::uint8_t>(uri.begin(), uri.end()))
      .Finish(node);
}

std::vector<std::uint8_t> BuildHardDrive(const ConfigNode& node) {
  node.AllowOnly({"node", "partition", "start", "size", "signature", "format"});
  std::string format = node.StringOr("format", "gpt");
  std::vector<std::uint8_t> signature(16, 0);
  std::uint8_t signature_type = NO_DISK_SIGNATURE;
  std::uint8_t format_code;
  if (format == "gpt") {
    format_code = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
    if (auto member = node.Get("signature")) {
      EFI_GUID guid = member->Guid();
      std::memcpy(signature.data(), &guid, sizeof guid);
      signature_type = SIGNATURE_TYPE_GUID;
    }
  } else if (format == "mbr") {
    format_code = MBR_TYPE_PCAT;
    if (auto member = node.Get("signature")) {
      std::uint32_t value = static_cast<std::uint32_t>(member->Unsigned(0xFFFFFFFF));
      std::memcpy(signature.data(), &value, sizeof value);
      signature_type = SIGNATURE_TYPE_MBR;
    }
  } else {
    node["format"].Fail("expected \"gpt\" or \"mbr\"");
  }
  return NodeWriter(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)
      .U32(node["partition"].Unsigned(0xFFFFFFFF))
      .U64(node["start"].Unsigned())
      .U64(node["size"].Unsigned())
      .Raw(signature)
      .U8(format_code)
      .U8(signature_type)
      .Finish(node);
}

std::vector<std::uint8_t> BuildCdRom(const ConfigNode& node) {
  node.AllowOnly({"node", "entry", "start", "size"});
  return NodeWriter(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP)
      .U32(node.UnsignedOr("entry", 0, 0xFFFFFFFF))
      .U64(node["start"].Unsigned())
      .U64(node["size"].Unsigned())
      .Finish(node);
}

std::vector<std::uint8_t> BuildFilePath(const ConfigNode& node) {
  node.AllowOnly({"node", "path"});
  std::u16string path = node["path"].Utf16();
  NodeWriter writer(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP);
  for (char16_t c : path) writer.U16(c);
  return writer.U16(0).Finish(node);
}

std::vector<std::uint8_t> BuildFirmwareVolume(const ConfigNode& node) {
  node.AllowOnly({"node", "guid"});
  return NodeWriter(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP).Guid(node["guid"].Guid()).Finish(node);
}

std::vector<std::uint8_t> BuildFirmwareFile(const ConfigNode& node) {
  node.AllowOnly({"node", "guid"});
  return NodeWriter(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP).Guid(node["guid"].Guid()).Finish(node);
}

std::vector<std::uint8_t> BuildVendor(const ConfigNode& node) {
  node.AllowOnly({"node", "type", "guid", "data"});
  std::string type = node.StringOr("type", "hardware");
  std::uint8_t type_code = type == "hardware"    ? HARDWARE_DEVICE_PATH
                           : type == "messaging" ? MESSAGING_DEVICE_PATH
                           : type == "media"     ? MEDIA_DEVICE_PATH
                                                 : 0;
  if (type_code == 0) node["type"].Fail("expected hardware, messaging or media");
  std::uint8_t subtype = type_code == MESSAGING_DEVICE_PATH ? MSG_VENDOR_DP
                         : type_code == MEDIA_DEVICE_PATH   ? MEDIA_VENDOR_DP
                                                            : HW_VENDOR_DP;
  auto data = node.Get("data");
  return NodeWriter(type_code, subtype)
      .Guid(node["guid"].Guid())
      .Raw(data ? data->Bytes() : std::vector<std::uint8_t>{})
      .Finish(node);
}

std::vector<std::uint8_t> BuildAcpiAdr(const ConfigNode& node) {
  node.AllowOnly({"node", "adr"});
  return NodeWriter(ACPI_DEVICE_PATH, ACPI_ADR_DP).U32(node["adr"].Unsigned(0xFFFFFFFF)).Finish(node);
}

std::vector<std::uint8_t> BuildUart(const ConfigNode& node) {
  node.AllowOnly({"node", "baud", "data_bits", "parity", "stop_bits"});
  static const std::pair<const char*, std::uint8_t> kParities[] = {{"default", 0}, {"none", 1}, {"even", 2},
                                                                   {"odd", 3},     {"mark", 4}, {"space", 5}};
  static const std::pair<const char*, std::uint8_t> kStopBits[] = {{"default", 0}, {"1", 1}, {"1.5", 2}, {"2", 3}};
  auto choice = [&](const char* key, const auto& table, std::uint8_t fallback, const char* expected) {
    auto member = node.Get(key);
    if (!member) return fallback;
    if (!member->Json().is_string()) return static_cast<std::uint8_t>(member->Unsigned(0xFF));
    for (const auto& [name, value] : table)
      if (member->String() == name) return value;
    member->Fail(expected);
  };
  return NodeWriter(MESSAGING_DEVICE_PATH, MSG_UART_DP)
      .U32(0)
      .U64(node.UnsignedOr("baud", 115200))
      .U8(node.UnsignedOr("data_bits", 8, 0xFF))
      .U8(choice("parity", kParities, 1, "expected none, even, odd, mark, space, default or a number"))
      .U8(choice("stop_bits", kStopBits, 1, "expected \"1\", \"1.5\", \"2\", default or a number"))
      .Finish(node);
}

std::vector<std::uint8_t> BuildTerminal(const ConfigNode& node) {
  node.AllowOnly({"node", "type"});
  std::string type = node.StringOr("type", "pc-ansi");
  const EFI_GUID* guid = type == "pc-ansi"       ? &EFI_PC_ANSI_GUID
                         : type == "vt-100"      ? &EFI_VT_100_GUID
                         : type == "vt-100-plus" ? &EFI_VT_100_PLUS_GUID
                         : type == "vt-utf8"     ? &EFI_VT_UTF8_GUID
                                                 : nullptr;
  if (guid == nullptr) node["type"].Fail("expected pc-ansi, vt-100, vt-100-plus or vt-utf8");
  return NodeWriter(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP).Guid(*guid).Finish(node);
}

std::vector<std::uint8_t> BuildUartFlowControl(const ConfigNode& node) {
  node.AllowOnly({"node", "map"});
  std::uint32_t map = 1;
  if (auto member = node.Get("map")) {
    if (!member->Json().is_string()) map = static_cast<std::uint32_t>(member->Unsigned(0xFFFFFFFF));
    else if (member->String() == "none") map = 0;
    else if (member->String() == "hardware") map = 1;
    else if (member->String() == "xon-xoff") map = 2;
    else map = static_cast<std::uint32_t>(member->Unsigned(0xFFFFFFFF));
  }
  return NodeWriter(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP)
      .Guid(DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL)
      .U32(map)
      .Finish(node);
}

std::vector<std::uint8_t> BuildEndInstance(const ConfigNode& node) {
  node.AllowOnly({"node"});
  return NodeWriter(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE).Finish(node);
}

std::vector<std::uint8_t> BuildRaw(const ConfigNode& node) {
  node.AllowOnly({"node", "type", "subtype", "data"});
  auto data = node.Get("data");
  return NodeWriter(static_cast<std::uint8_t>(node["type"].Unsigned(0xFF)),
                    static_cast<std::uint8_t>(node["subtype"].Unsigned(0xFF)))
      .Raw(data ? data->Bytes() : std::vector<std::uint8_t>{})
      .Finish(node);
}

using NodeBuilder = std::vector<std::uint8_t> (*)(const ConfigNode& node);

// The node kinds a machine description names, each with the builder of its bytes.
constexpr std::pair<std::string_view, NodeBuilder> kNodeBuilders[] = {
    {"acpi", BuildAcpi},
    {"pci", BuildPci},
    {"sata", BuildSata},
    {"nvme", BuildNvme},
    {"usb", BuildUsb},
    {"scsi", BuildScsi},
    {"mac", BuildMacAddress},
    {"ipv4", BuildIpv4},
    {"ipv6", BuildIpv6},
    {"vlan", BuildVlan},
    {"uri", BuildUri},
    {"hd", BuildHardDrive},
    {"cdrom", BuildCdRom},
    {"file", BuildFilePath},
    {"fv", BuildFirmwareVolume},
    {"fv_file", BuildFirmwareFile},
    {"vendor", BuildVendor},
    {"acpi_adr", BuildAcpiAdr},
    {"uart", BuildUart},
    {"terminal", BuildTerminal},
    {"uart_flow_control", BuildUartFlowControl},
    {"end_instance", BuildEndInstance},
    {"raw", BuildRaw},
};

std::vector<std::uint8_t> BuildNode(const ConfigNode& node) {
  const std::string kind = node["node"].String();
  for (const auto& [name, build] : kNodeBuilders)
    if (kind == name) return build(node);
  node["node"].Fail("unknown device path node \"" + kind + "\"");
}

}  // namespace

std::vector<std::uint8_t> BuildDevicePath(const ConfigNode& nodes) {
  std::vector<std::uint8_t> path;
  for (const auto& node : nodes.Items()) {
    auto bytes = BuildNode(node);
    path.insert(path.end(), bytes.begin(), bytes.end());
  }
  const std::uint8_t end[] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0};
  path.insert(path.end(), std::begin(end), std::end(end));
  return path;
}

std::vector<std::uint8_t> BuildLoadOption(const ConfigNode& option) {
  option.AllowOnly({"attributes", "description", "device_path", "optional_data"});
  std::vector<std::uint8_t> out;
  auto put = [&](std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  auto device_path = option["device_path"];
  // A list of nodes gets its end node added; any other byte form is used as given and must bring
  // its own. The path is built first because its length is stored ahead of the description.
  std::vector<std::uint8_t> path = device_path.IsArray() ? BuildDevicePath(device_path) : device_path.Bytes();
  // The length field in a load option has 16 bits, so a longer path would be recorded with a wrong
  // size.
  if (path.size() > 0xFFFF) device_path.Fail("device path longer than 65535 bytes");
  put(option.UnsignedOr("attributes", 1, 0xFFFFFFFF), 4);
  put(path.size(), 2);
  // The zero after the description is what marks where the path begins. With description "A" and
  // an empty node list the option takes 4 + 2 + 4 + 4 = 14 bytes.
  for (char16_t c : option["description"].Utf16()) put(c, 2);
  put(0, 2);
  out.insert(out.end(), path.begin(), path.end());
  // Has to come last: the layout holds no length for it, and a reader takes whatever follows the
  // device path.
  if (auto data = option.Get("optional_data")) {
    auto bytes = data->Bytes();
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

}  // namespace sim
