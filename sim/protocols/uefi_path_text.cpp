/*
 * Turns binary UEFI device path nodes into text. UefiPathText walks a packed path and joins the
 * text of its nodes, while UefiNodeText wraps one node in a bounded view and picks a formatter by
 * node type, which then chooses by subtype. The formatters read fields by byte offset through that
 * view, so a truncated node shows zeros for absent fields instead of reading beyond its length.
 * Subtypes with no case of their own are printed as numbers followed by their payload in hex.
 * Nothing is kept between calls.
 */
#include "sim/protocols/uefi_path_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/protocols/device_path_bytes.h"
#include "uefi/device_path_nodes.h"

namespace sim {
namespace {

// A node's bytes with bounded little-endian reads (zero outside the node).
struct Node {
  // Borrowed, not owned: the view is valid only as long as the caller's path memory.
  const std::uint8_t* bytes;
  std::size_t length;

  // Type and SubType read without a bounds check. They rely on UefiNodeText having rejected nodes
  // shorter than the four-byte header.
  std::uint8_t Type() const { return bytes[0]; }
  std::uint8_t SubType() const { return bytes[1]; }
  // The offset is compared first so that the subtraction cannot wrap around when the offset lies
  // beyond the node.
  bool Holds(std::size_t offset, std::size_t width) const { return offset <= length && width <= length - offset; }
  // Assembles the value byte by byte, so neither the alignment of the node nor the byte order of
  // the host matters: bytes 34 12 read with width 2 give 0x1234. A field that is only partly
  // inside the node reads as zero, not as its available bytes.
  std::uint64_t Le(std::size_t offset, std::size_t width) const {
    if (!Holds(offset, width)) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(bytes[offset + i]) << (8 * i);
    return value;
  }
  std::uint8_t U8(std::size_t offset) const { return static_cast<std::uint8_t>(Le(offset, 1)); }
  std::uint16_t U16(std::size_t offset) const { return static_cast<std::uint16_t>(Le(offset, 2)); }
  std::uint32_t U32(std::size_t offset) const { return static_cast<std::uint32_t>(Le(offset, 4)); }
  std::uint64_t U64(std::size_t offset) const { return Le(offset, 8); }
};

// The attribute lets the compiler check arguments against the format string, which matters because
// a std::string passed without c_str() would be undefined behaviour.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[256];
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf bounds the output to the buffer, so a result has at most 255 characters plus the
  // NUL.
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  return buffer;
}

std::string Hex(std::uint64_t value) { return Format("0x%llX", static_cast<unsigned long long>(value)); }

// The first three GUID fields are little-endian integers and the last eight bytes print in stored
// order. The bytes 33 22 11 00 at the start therefore appear as 00112233. The Holds test covers
// all 16 bytes because b[8] to b[15] are read directly.
std::string GuidText(const Node& node, std::size_t offset) {
  if (!node.Holds(offset, 16)) return "00000000-0000-0000-0000-000000000000";
  const std::uint8_t* b = node.bytes + offset;
  return Format("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", node.U32(offset), node.U16(offset + 4),
                node.U16(offset + 6), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

// Covers the half-open range from..to and clips it to the node, so callers may pass an end beyond
// the node's length.
std::string HexBytes(const Node& node, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to && i < node.length; ++i) text += Format("%02X", node.bytes[i]);
  return text;
}

// Reads up to a NUL or the end of the node. The position stored in next is just behind the NUL, or
// the end when there is none, so consecutive strings can be read by chained calls and missing ones
// come out empty.
std::string AsciiAt(const Node& node, std::size_t offset, std::size_t* next = nullptr) {
  std::string text;
  std::size_t i = offset;
  for (; i < node.length && node.bytes[i] != 0; ++i) text.push_back(static_cast<char>(node.bytes[i]));
  if (next != nullptr) *next = i < node.length ? i + 1 : i;
  return text;
}

// Converts 16-bit units to UTF-8: 0x00E9 becomes C3 A9. With stop_at_nul false the node's length
// ends the text, for fields stored without a terminator. An odd last byte is ignored.
std::string Utf16At(const Node& node, std::size_t offset, bool stop_at_nul) {
  std::string text;
  for (std::size_t i = offset; i + 1 < node.length; i += 2) {
    std::uint16_t c = node.U16(i);
    if (c == 0 && stop_at_nul) break;
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      text.push_back(static_cast<char>(0xE0 | (c >> 12)));
      text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return text;
}

// A compressed EISA id as text: "PNP0A03" for 0x0A0341D0.
std::string EisaIdText(std::uint32_t id) {
  // The low half packs three letters of five bits each, with 1 standing for 'A', hence the '@'
  // base. For 0x41D0 the groups are 16, 14 and 16, which give "PNP"; the high half prints as four
  // hex digits.
  std::uint16_t vendor = static_cast<std::uint16_t>(id);
  char letters[4] = {static_cast<char>('@' + ((vendor >> 10) & 0x1F)), static_cast<char>('@' + ((vendor >> 5) & 0x1F)),
                     static_cast<char>('@' + (vendor & 0x1F)), 0};
  return Format("%s%04X", letters, id >> 16);
}

// 0x41D0 is the packed form of "PNP", so only the product number in the high half is left to
// examine.
bool IsPnpId(std::uint32_t id) { return (id & 0xFFFF) == 0x41D0; }

// The kind completes the name, as in VenHw, VenMsg or VenMedia. Vendor data behind the GUID is
// added in hex only when the node is longer than the fixed structure, so a bare node gets no
// trailing comma.
std::string VendorText(const Node& node, const char* kind) {
  std::string text = std::string("Ven") + kind + "(" + GuidText(node, 4);
  if (node.length > sizeof(VENDOR_DEVICE_PATH)) text += "," + HexBytes(node, sizeof(VENDOR_DEVICE_PATH), node.length);
  return text + ")";
}

std::string HardwareText(const Node& node) {
  switch (node.SubType()) {
    // The node stores the function at offset 4 and the device at offset 5, but the text puts the
    // device first: bytes 02 1F give Pci(0x1F,0x2).
    case HW_PCI_DP: return Format("Pci(0x%X,0x%X)", node.U8(5), node.U8(4));
    case HW_PCCARD_DP: return Format("PcCard(0x%X)", node.U8(4));
    case HW_MEMMAP_DP:
      return Format("MemoryMapped(0x%X,%s,%s)", node.U32(4), Hex(node.U64(8)).c_str(), Hex(node.U64(16)).c_str());
    case HW_VENDOR_DP: return VendorText(node, "Hw");
    case HW_CONTROLLER_DP: return Format("Ctrl(0x%X)", node.U32(4));
    default: return Format("HardwarePath(%u,%s)", node.SubType(), HexBytes(node, 4, node.length).c_str());
  }
}

std::string AcpiText(const Node& node, PathTextOptions options) {
  switch (node.SubType()) {
    case ACPI_DP: {
      std::uint32_t hid = node.U32(4);
      std::uint32_t uid = node.U32(8);
      // Shortcuts apply to PNP ids only. HID 0x0A0341D0 with UID 0 becomes PciRoot(0x0), or
      // Acpi(PNP0A03,0x0) when shortcuts are off. A PNP id without a shortcut leaves the switch
      // and takes the same general form.
      if (IsPnpId(hid) && options.allow_shortcuts) {
        switch (hid >> 16) {
          case 0x0A03: return Format("PciRoot(0x%X)", uid);
          case 0x0A08: return Format("PcieRoot(0x%X)", uid);
          case 0x0604: return Format("Floppy(0x%X)", uid);
          case 0x0301: return Format("Keyboard(0x%X)", uid);
          case 0x0501: return Format("Serial(0x%X)", uid);
          case 0x0401: return Format("ParallelPort(0x%X)", uid);
          default: break;
        }
      }
      return Format("Acpi(%s,0x%X)", EisaIdText(hid).c_str(), uid);
    }
    case ACPI_EXTENDED_DP: {
      // Three NUL-terminated strings follow the fixed fields in the order HID, UID, CID. The calls
      // must stay in this order since each one moves next to the start of the following string.
      // The text prints them as HID, CID, UID.
      std::size_t next = 16;
      std::string hid_text = AsciiAt(node, next, &next);
      std::string uid_text = AsciiAt(node, next, &next);
      std::string cid_text = AsciiAt(node, next, &next);
      std::uint32_t uid = node.U32(8);
      // The short AcpiExp form has no place for a numeric UID or for the HID and CID strings, so
      // it is used only when those are zero or empty and a UID string exists.
      if (hid_text.empty() && cid_text.empty() && uid == 0 && !uid_text.empty()) {
        return Format("AcpiExp(%s,%s,%s)", EisaIdText(node.U32(4)).c_str(), EisaIdText(node.U32(12)).c_str(),
                      uid_text.c_str());
      }
      return Format("AcpiEx(%s,%s,0x%X,%s,%s,%s)", EisaIdText(node.U32(4)).c_str(), EisaIdText(node.U32(12)).c_str(),
                    uid, hid_text.c_str(), cid_text.c_str(), uid_text.c_str());
    }
    case ACPI_ADR_DP: {
      // One address is printed even for a node that is too short, then one more for each further
      // complete group of four bytes. A node of 12 bytes gives two addresses; leftover bytes are
      // ignored.
      std::string text = Format("AcpiAdr(0x%X", node.U32(4));
      for (std::size_t offset = 8; offset + 4 <= node.length; offset += 4) text += Format(",0x%X", node.U32(offset));
      return text + ")";
    }
    default: return Format("AcpiPath(%u,%s)", node.SubType(), HexBytes(node, 4, node.length).c_str());
  }
}

std::string Ipv4Address(const Node& node, std::size_t offset) {
  return Format("%u.%u.%u.%u", node.U8(offset), node.U8(offset + 1), node.U8(offset + 2), node.U8(offset + 3));
}

// Each group is two bytes in network order, high byte first, unlike the little-endian U16. Runs of
// zero groups are not shortened, so the loopback address reads 0:0:0:0:0:0:0:1.
std::string Ipv6Address(const Node& node, std::size_t offset) {
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i != 0) text += ":";
    text += Format("%x", (node.U8(offset + 2 * i) << 8) | node.U8(offset + 2 * i + 1));
  }
  return text;
}

// IP protocol numbers: 6 is TCP and 17 is UDP; other values stay numeric.
std::string ProtocolText(std::uint16_t protocol) {
  if (protocol == 6) return "TCP";
  if (protocol == 17) return "UDP";
  return Format("0x%X", protocol);
}

std::string MessagingVendorText(const Node& node) {
  EFI_GUID guid{};
  // Nodes are packed with no alignment guarantee, so the GUID is copied out instead of being read
  // through a cast pointer.
  if (node.Holds(4, 16)) std::memcpy(&guid, node.bytes + 4, sizeof guid);
  if (guid == EFI_PC_ANSI_GUID) return "VenPcAnsi()";
  if (guid == EFI_VT_100_GUID) return "VenVt100()";
  if (guid == EFI_VT_100_PLUS_GUID) return "VenVt100Plus()";
  if (guid == EFI_VT_UTF8_GUID) return "VenUtf8()";
  if (guid == EFI_DEBUGPORT_PROTOCOL_GUID) return "DebugPort()";
  // Flow control and SAS carry data behind the GUID, so their own forms need the full structure. A
  // shorter node with the same GUID falls through to the general VenMsg form.
  if (guid == DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL && node.length >= sizeof(UART_FLOW_CONTROL_DEVICE_PATH)) {
    // Only the two low bits select the mode; the mask leaves 3 as the one value for the default
    // case.
    switch (node.U32(20) & 3) {
      case 0: return "UartFlowCtrl(None)";
      case 1: return "UartFlowCtrl(Hardware)";
      case 2: return "UartFlowCtrl(XonXoff)";
      default: return "UartFlowCtrl(0x3)";
    }
  }
  if (guid == EFI_SAS_DEVICE_PATH_GUID && node.length >= sizeof(SAS_DEVICE_PATH)) {
    return Format("SAS(%s,%s,0x%X,0x%X,0x%X)", Hex(node.U64(24)).c_str(), Hex(node.U64(32)).c_str(), node.U16(42),
                  node.U16(40), node.U32(20));
  }
  return VendorText(node, "Msg");
}

std::string MessagingText(const Node& node, PathTextOptions options) {
  switch (node.SubType()) {
    case MSG_ATAPI_DP:
      // The display form shows just the logical unit number and drops the controller and drive
      // positions.
      if (options.display_only) return Format("Ata(0x%X)", node.U16(6));
      return Format("Ata(%s,%s,0x%X)", node.U8(4) ? "Secondary" : "Primary", node.U8(5) ? "Slave" : "Master",
                    node.U16(6));
    case MSG_SCSI_DP: return Format("Scsi(0x%X,0x%X)", node.U16(4), node.U16(6));
    case MSG_FIBRECHANNEL_DP: return Format("Fibre(%s,%s)", Hex(node.U64(8)).c_str(), Hex(node.U64(16)).c_str());
    case MSG_1394_DP: return Format("I1394(%016llX)", static_cast<unsigned long long>(node.U64(8)));
    case MSG_USB_DP: return Format("USB(0x%X,0x%X)", node.U8(4), node.U8(5));
    case MSG_I2O_DP: return Format("I2O(0x%X)", node.U32(4));
    case MSG_INFINIBAND_DP:
      return Format("Infiniband(0x%X,%s,%s,%s,%s)", node.U32(4), GuidText(node, 8).c_str(), Hex(node.U64(24)).c_str(),
                    Hex(node.U64(32)).c_str(), Hex(node.U64(40)).c_str());
    case MSG_VENDOR_DP: return MessagingVendorText(node);
    case MSG_MAC_ADDR_DP: {
      std::uint8_t type = node.U8(36);
      // Interface types 0 and 1 use 6-byte addresses. Other types print the whole 32-byte address
      // field, including any padding.
      std::size_t bytes = type == 0 || type == 1 ? 6 : 32;
      return Format("MAC(%s,0x%X)", HexBytes(node, 4, 4 + bytes).c_str(), type);
    }
    case MSG_IPv4_DP: {
      // The node holds the local address at offset 4 and the remote one at 8, while the text
      // starts with the remote address, which is also the only part in the display form.
      std::string remote = Ipv4Address(node, 8);
      if (options.display_only) return "IPv4(" + remote + ")";
      std::string text = "IPv4(" + remote + "," + ProtocolText(node.U16(16)) + "," + (node.U8(18) ? "Static" : "DHCP") +
                         "," + Ipv4Address(node, 4);
      // Gateway and subnet mask are the last fields of the structure. They are left out for a node
      // that ends before them, so that zeros are not shown as real addresses.
      if (node.length >= sizeof(IPv4_DEVICE_PATH)) text += "," + Ipv4Address(node, 19) + "," + Ipv4Address(node, 23);
      return text + ")";
    }
    case MSG_IPv6_DP: {
      std::string remote = Ipv6Address(node, 20);
      if (options.display_only) return "IPv6(" + remote + ")";
      static const char* const kOrigins[] = {"Static", "StatelessAutoConfigure", "StatefulAutoConfigure"};
      std::uint8_t origin = node.U8(42);
      std::string text = "IPv6(" + remote + "," + ProtocolText(node.U16(40)) + "," +
                         (origin < 3 ? kOrigins[origin] : Format("0x%X", origin)) + "," + Ipv6Address(node, 4);
      if (node.length >= sizeof(IPv6_DEVICE_PATH))
        text += "," + Format("0x%X", node.U8(43)) + "," + Ipv6Address(node, 44);
      return text + ")";
    }
    case MSG_UART_DP: {
      // The letter's position is the stored parity value, and the stop bit table works the same
      // way. Baud 115200, 8 data bits, parity 1 and stop bits 1 give Uart(115200,8,N,1). Zero for
      // baud or data bits means the default, and codes outside the tables print as x.
      static const char kParity[] = "DNEOMS";
      std::uint8_t parity = node.U8(17);
      static const char* const kStop[] = {"D", "1", "1.5", "2"};
      std::uint8_t stop = node.U8(18);
      std::string baud = node.U64(8) == 0 ? "DEFAULT" : std::to_string(node.U64(8));
      std::string data = node.U8(16) == 0 ? "DEFAULT" : std::to_string(node.U8(16));
      return Format("Uart(%s,%s,%c,%s)", baud.c_str(), data.c_str(), parity < 6 ? kParity[parity] : 'x',
                    stop < 4 ? kStop[stop] : "x");
    }
    case MSG_USB_CLASS_DP:
      return Format("UsbClass(0x%X,0x%X,0x%X,0x%X,0x%X)", node.U16(4), node.U16(6), node.U8(8), node.U8(9),
                    node.U8(10));
    case MSG_USB_WWID_DP:
      // The serial number fills the rest of the node without a terminator, hence stop_at_nul is
      // false. The interface number at offset 4 is printed third, after the vendor and product
      // ids.
      return Format("UsbWwid(0x%X,0x%X,0x%X,\"%s\")", node.U16(6), node.U16(8), node.U16(4),
                    Utf16At(node, sizeof(USB_WWID_DEVICE_PATH), false).c_str());
    case MSG_DEVICE_LOGICAL_UNIT_DP: return Format("Unit(0x%X)", node.U8(4));
    case MSG_SATA_DP: return Format("Sata(0x%X,0x%X,0x%X)", node.U16(4), node.U16(6), node.U16(8));
    case MSG_ISCSI_DP: {
      std::uint16_t login = node.U16(6);
      std::string name;
      // The target name follows the fixed fields. The loop stops at a NUL or at the node's end, so
      // an unterminated name stays inside the node.
      for (std::size_t i = sizeof(ISCSI_DEVICE_PATH); i < node.length && node.bytes[i] != 0; ++i)
        name.push_back(static_cast<char>(node.bytes[i]));
      return Format("iSCSI(%s,0x%X,%s,%s,%s,%s,%s)", name.c_str(), node.U16(16), Hex(node.U64(8)).c_str(),
                    (login & 0x2) ? "CRC32C" : "None", (login & 0x8) ? "CRC32C" : "None",
                    (login & 0x800)    ? "None"
                    : (login & 0x1000) ? "CHAP_UNI"
                                       : "CHAP_BI",
                    node.U16(4) == 0 ? "TCP" : "reserved");
    }
    case MSG_VLAN_DP: return Format("Vlan(%u)", node.U16(4));
    case MSG_NVME_NAMESPACE_DP: {
      std::string eui;
      // The eight identifier bytes print in stored order, with a dash before each one but the
      // first.
      for (int i = 0; i < 8; ++i) eui += Format(i == 0 ? "%02X" : "-%02X", node.U8(8 + i));
      return Format("NVMe(0x%X,%s)", node.U32(4), eui.c_str());
    }
    // The URI has no terminator, so the node length delimits it. Building the string directly also
    // keeps it clear of the fixed buffer in Format. The minimum length enforced by UefiNodeText
    // keeps the range from being reversed, and a four-byte node yields Uri().
    case MSG_URI_DP: return "Uri(" + std::string(node.bytes + 4, node.bytes + node.length) + ")";
    case MSG_SD_DP: return Format("SD(0x%X)", node.U8(4));
    case MSG_EMMC_DP: return Format("eMMC(0x%X)", node.U8(4));
    default: return Format("Msg(%u,%s)", node.SubType(), HexBytes(node, 4, node.length).c_str());
  }
}

std::string HardDriveText(const Node& node, PathTextOptions options) {
  std::uint32_t partition = node.U32(4);
  std::string signature;
  // The byte at offset 41 tells how to read the signature field at 24: as a 32-bit MBR disk
  // signature or as a GPT partition GUID. Any other type prints its number and a zero.
  switch (node.U8(41)) {
    case SIGNATURE_TYPE_MBR: signature = Format("MBR,0x%08X", node.U32(24)); break;
    case SIGNATURE_TYPE_GUID: signature = "GPT," + GuidText(node, 24); break;
    default: signature = Format("%u,0", node.U8(41)); break;
  }
  std::string text = Format("HD(%u,", partition) + signature;
  // Start and size are in blocks. The full form adds them, so a GPT partition at block 2048 has
  // 0x800 after its GUID.
  if (!options.display_only) text += "," + Hex(node.U64(8)) + "," + Hex(node.U64(16));
  return text + ")";
}

std::string MediaText(const Node& node, PathTextOptions options) {
  switch (node.SubType()) {
    case MEDIA_HARDDRIVE_DP: return HardDriveText(node, options);
    case MEDIA_CDROM_DP:
      if (options.display_only) return Format("CDROM(0x%X)", node.U32(4));
      return Format("CDROM(0x%X,%s,%s)", node.U32(4), Hex(node.U64(8)).c_str(), Hex(node.U64(16)).c_str());
    case MEDIA_VENDOR_DP: return VendorText(node, "Media");
    // File paths have no wrapper name: the text is the path itself, up to its NUL.
    case MEDIA_FILEPATH_DP: return Utf16At(node, sizeof(FILEPATH_DEVICE_PATH), true);
    case MEDIA_PROTOCOL_DP: return "Media(" + GuidText(node, 4) + ")";
    case MEDIA_PIWG_FW_VOL_DP: return "Fv(" + GuidText(node, 4) + ")";
    case MEDIA_PIWG_FW_FILE_DP: return "FvFile(" + GuidText(node, 4) + ")";
    case MEDIA_RELATIVE_OFFSET_RANGE_DP: return "Offset(" + Hex(node.U64(8)) + "," + Hex(node.U64(16)) + ")";
    default: return Format("MediaPath(%u,%s)", node.SubType(), HexBytes(node, 4, node.length).c_str());
  }
}

std::string BbsText(const Node& node, PathTextOptions options) {
  if (node.SubType() != BBS_BBS_DP)
    return Format("BbsPath(%u,%s)", node.SubType(), HexBytes(node, 4, node.length).c_str());
  std::uint16_t type = node.U16(4);
  static const char* const kTypes[] = {nullptr, "Floppy", "HD", "CDROM", "PCMCIA", "USB", "Network"};
  // The lower bound matters as much as the upper one: entry 0 is a null pointer, and building a
  // string from it would be undefined behaviour. Type 2 gives HD and type 7 gives 0x7.
  std::string type_text = type >= 1 && type <= 6 ? kTypes[type] : Format("0x%X", type);
  std::string text = "BBS(" + type_text + "," + AsciiAt(node, sizeof(BBS_BBS_DEVICE_PATH));
  if (!options.display_only) text += Format(",0x%X", node.U16(6));
  return text + ")";
}

}  // namespace

// The pointer must refer to a readable node, since only UefiPathText tests for null. The length
// check here is what the formatters depend on when they read the header bytes or slice from offset
// 4. An instance end becomes a comma and the end of the whole path becomes nothing.
std::string UefiNodeText(const EFI_DEVICE_PATH_PROTOCOL* raw, PathTextOptions options) {
  Node node{reinterpret_cast<const std::uint8_t*>(raw), NodeLength(raw)};
  if (node.length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return "";
  switch (node.Type()) {
    case HARDWARE_DEVICE_PATH: return HardwareText(node);
    case ACPI_DEVICE_PATH: return AcpiText(node, options);
    case MESSAGING_DEVICE_PATH: return MessagingText(node, options);
    case MEDIA_DEVICE_PATH: return MediaText(node, options);
    case BBS_DEVICE_PATH: return BbsText(node, options);
    case END_DEVICE_PATH_TYPE: return node.SubType() == END_INSTANCE_DEVICE_PATH_SUBTYPE ? "," : "";
    default: return Format("Path(%u,%u,%s)", node.Type(), node.SubType(), HexBytes(node, 4, node.length).c_str());
  }
}

std::string UefiPathText(const EFI_DEVICE_PATH_PROTOCOL* path, PathTextOptions options) {
  std::string text;
  if (path == nullptr) return text;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(path);
  std::size_t offset = 0;
  // True at the start and after each instance end, which are the places where no slash may precede
  // a node. Nodes A, B, instance end, C become "A/B,C".
  bool after_instance = true;
  // The limit keeps a path without an end node from being walked forever.
  while (offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= kMaxWalkBytes) {
    const auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes + offset);
    std::uint16_t length = NodeLength(node);
    // A length below the header size, zero included, would not move the walk to a following node.
    // The text gathered so far is returned.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) break;
    if (node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) break;
    bool instance_end = node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE;
    if (!after_instance && !instance_end) text += "/";
    text += UefiNodeText(node, options);
    after_instance = instance_end;
    offset += length;
  }
  return text;
}

}  // namespace sim
