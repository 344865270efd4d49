// Device path bytes for tests, written node by node:
//   Path({PciRoot(0), Pci(0x1F, 2), HardDrive(...), File(u"\\EFI\\BOOT\\BOOTX64.EFI")})
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "sim/protocols/device_path_bytes.h"
#include "uefi/device_path_nodes.h"

namespace device_paths_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Node(std::uint8_t type, std::uint8_t subtype, const Bytes& fields = {}) {
  return sim::MakeNode(type, subtype, fields);
}

// Fields written little-endian, in order.
class Fields {
 public:
  Fields& U8(std::uint64_t v) { return Put(v, 1); }
  Fields& U16(std::uint64_t v) { return Put(v, 2); }
  Fields& U32(std::uint64_t v) { return Put(v, 4); }
  Fields& U64(std::uint64_t v) { return Put(v, 8); }
  // sim::PutGuid appends to the same buffer, so a GUID can stand anywhere in a chain.
  Fields& Guid(const EFI_GUID& guid) {
    sim::PutGuid(bytes_, guid);
    return *this;
  }
  Fields& Raw(const Bytes& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  Fields& Ascii(const std::string& text, bool terminate = true) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    if (terminate) bytes_.push_back(0);
    return *this;
  }
  // Writes two bytes per code unit: u"AB" becomes 41 00 42 00, then 00 00 when terminated. Pass
  // false where the node length alone marks the end of the text.
  Fields& Utf16(const std::u16string& text, bool terminate = true) {
    for (char16_t c : text) U16(c);
    if (terminate) U16(0);
    return *this;
  }
  // Lets a finished chain be passed straight to a Bytes parameter, as the node builders below do
  // with Node.
  operator Bytes() const { return bytes_; }

 private:
  // Appends the low bytes of the value, lowest first, and drops anything above the width:
  // U32(0x1A2B3C4D) appends 4D 3C 2B 1A.
  Fields& Put(std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes bytes_;
};

inline Bytes PciRoot(std::uint32_t uid) {
  return Node(ACPI_DEVICE_PATH, ACPI_DP, Fields().U32(EISA_PNP_ID(0x0A03)).U32(uid));
}
inline Bytes Pci(std::uint8_t device, std::uint8_t function) {
  return Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, Fields().U8(function).U8(device));
}
inline Bytes Sata(std::uint16_t port, std::uint16_t multiplier, std::uint16_t lun) {
  return Node(MESSAGING_DEVICE_PATH, MSG_SATA_DP, Fields().U16(port).U16(multiplier).U16(lun));
}
inline Bytes Usb(std::uint8_t port, std::uint8_t interface) {
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, Fields().U8(port).U8(interface));
}
inline Bytes UsbWwid(std::uint16_t interface, std::uint16_t vendor, std::uint16_t product,
                     const std::u16string& serial) {
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP,
              Fields().U16(interface).U16(vendor).U16(product).Utf16(serial, false));
}
inline Bytes GptSignature(std::uint8_t fill) { return Bytes(16, fill); }
inline Bytes HardDrive(std::uint32_t partition, std::uint64_t start, std::uint64_t size, const Bytes& signature,
                       std::uint8_t mbr_type = MBR_TYPE_EFI_PARTITION_TABLE_HEADER,
                       std::uint8_t signature_type = SIGNATURE_TYPE_GUID) {
  return Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP,
              Fields().U32(partition).U64(start).U64(size).Raw(signature).U8(mbr_type).U8(signature_type));
}
inline Bytes File(const std::u16string& name) {
  return Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, Fields().Utf16(name));
}
inline Bytes EndInstance() { return sim::EndNode(END_INSTANCE_DEVICE_PATH_SUBTYPE); }
inline Bytes End() { return sim::EndNode(); }

// The nodes in order followed by the end-of-entire-path node.
inline Bytes Path(std::initializer_list<Bytes> nodes) {
  // Parts are appended unchanged, so they should carry no end node of their own. An empty list
  // gives just the four-byte end node.
  Bytes path;
  for (const Bytes& node : nodes) path.insert(path.end(), node.begin(), node.end());
  Bytes end = End();
  path.insert(path.end(), end.begin(), end.end());
  return path;
}

// Concatenation without an added end node (for instances and raw fixtures).
inline Bytes Join(std::initializer_list<Bytes> parts) {
  // The result can be used as one part of a Path, as a device prefix shared by several paths.
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

inline EFI_DEVICE_PATH_PROTOCOL* AsPath(Bytes& bytes) {
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
}

}  // namespace device_paths_test
