// Device path node records with the field layouts of the UEFI specification. Every
// record is packed (alignment 1), so a pointer into any byte buffer may be viewed as one
// once the node's Length has been checked to cover the record.
#pragma once

#include "uefi/device_path.h"

// Hardware subtypes.
inline constexpr UINT8 HW_PCI_DP = 0x01;
// A subtype means something only together with the node's type: 0x02 is a PC Card here, an
// extended ACPI node below, and SCSI or CD-ROM in the later groups. Check the type first.
inline constexpr UINT8 HW_PCCARD_DP = 0x02;
inline constexpr UINT8 HW_MEMMAP_DP = 0x03;
inline constexpr UINT8 HW_VENDOR_DP = 0x04;
inline constexpr UINT8 HW_CONTROLLER_DP = 0x05;

// ACPI subtypes.
inline constexpr UINT8 ACPI_DP = 0x01;
// Its record is longer than that of ACPI_DP and carries strings, so the two cannot share one view.
inline constexpr UINT8 ACPI_EXTENDED_DP = 0x02;
inline constexpr UINT8 ACPI_ADR_DP = 0x03;

// Messaging subtypes.
inline constexpr UINT8 MSG_ATAPI_DP = 0x01;
inline constexpr UINT8 MSG_SCSI_DP = 0x02;
inline constexpr UINT8 MSG_FIBRECHANNEL_DP = 0x03;
inline constexpr UINT8 MSG_1394_DP = 0x04;
inline constexpr UINT8 MSG_USB_DP = 0x05;
inline constexpr UINT8 MSG_I2O_DP = 0x06;
// The messaging numbers have gaps, here from 0x06 to 0x09 and later after 0x14, 0x18 and 0x1A.
// Code that uses them as a table index must allow for the holes.
inline constexpr UINT8 MSG_INFINIBAND_DP = 0x09;
// The subtype alone does not settle the layout: the GUID behind the header decides whether a
// longer record, such as the UART flow control or SAS one, applies.
inline constexpr UINT8 MSG_VENDOR_DP = 0x0A;
inline constexpr UINT8 MSG_MAC_ADDR_DP = 0x0B;
inline constexpr UINT8 MSG_IPv4_DP = 0x0C;
inline constexpr UINT8 MSG_IPv6_DP = 0x0D;
inline constexpr UINT8 MSG_UART_DP = 0x0E;
inline constexpr UINT8 MSG_USB_CLASS_DP = 0x0F;
inline constexpr UINT8 MSG_USB_WWID_DP = 0x10;
inline constexpr UINT8 MSG_DEVICE_LOGICAL_UNIT_DP = 0x11;
inline constexpr UINT8 MSG_SATA_DP = 0x12;
inline constexpr UINT8 MSG_ISCSI_DP = 0x13;
inline constexpr UINT8 MSG_VLAN_DP = 0x14;
inline constexpr UINT8 MSG_NVME_NAMESPACE_DP = 0x17;
inline constexpr UINT8 MSG_URI_DP = 0x18;
inline constexpr UINT8 MSG_SD_DP = 0x1A;
inline constexpr UINT8 MSG_EMMC_DP = 0x1D;

// Media subtypes.
inline constexpr UINT8 MEDIA_HARDDRIVE_DP = 0x01;
inline constexpr UINT8 MEDIA_CDROM_DP = 0x02;
inline constexpr UINT8 MEDIA_VENDOR_DP = 0x03;
inline constexpr UINT8 MEDIA_FILEPATH_DP = 0x04;
inline constexpr UINT8 MEDIA_PROTOCOL_DP = 0x05;
inline constexpr UINT8 MEDIA_PIWG_FW_FILE_DP = 0x06;
inline constexpr UINT8 MEDIA_PIWG_FW_VOL_DP = 0x07;
inline constexpr UINT8 MEDIA_RELATIVE_OFFSET_RANGE_DP = 0x08;

// BBS subtypes.
inline constexpr UINT8 BBS_BBS_DP = 0x01;

// Hard drive node values.
inline constexpr UINT8 MBR_TYPE_PCAT = 0x01;
// Tells a GUID partition table from the classic MBR; the value goes into MBRType, not into
// SignatureType.
inline constexpr UINT8 MBR_TYPE_EFI_PARTITION_TABLE_HEADER = 0x02;
// These three values go into SignatureType and say how the 16 Signature bytes are read: not at
// all, as a 32-bit MBR signature in the first four bytes, or as a partition GUID.
inline constexpr UINT8 NO_DISK_SIGNATURE = 0x00;
inline constexpr UINT8 SIGNATURE_TYPE_MBR = 0x01;
inline constexpr UINT8 SIGNATURE_TYPE_GUID = 0x02;

// Compressed ACPI identifier of a PNP id ("PNP0A03" is EISA_PNP_ID(0x0A03)).
constexpr UINT32 EISA_PNP_ID(UINT32 Id) { return (Id << 16) | 0x41D0; }

#pragma pack(push, 1)

// Function comes before Device, the reverse of the usual way of writing it: device 0x1F, function
// 2 is stored as the bytes 02 1F.
struct PCI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Function;
  UINT8 Device;
};

struct PCCARD_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 FunctionNumber;
};

// The addresses start at offsets 8 and 16, so the record has no holes even though it is packed.
struct MEMMAP_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 MemoryType;
  EFI_PHYSICAL_ADDRESS StartingAddress;
  EFI_PHYSICAL_ADDRESS EndingAddress;
};

// Hardware, messaging and media vendor nodes; vendor data may follow.
struct VENDOR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Vendor data takes Header.Length - 20 bytes: a node of Length 24 has 4 of them, and one of
  // Length 20 has none.
  EFI_GUID Guid;
};

struct CONTROLLER_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 ControllerNumber;
};

// HID holds the compressed form, so "PNP0A03" is stored as 0x0A0341D0. UID tells apart devices
// that share a HID.
struct ACPI_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
};

// Followed by the HID, UID and CID strings, each NUL-terminated ASCII.
struct ACPI_EXTENDED_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
  // The strings start at offset 16. An empty string still takes its terminator, so a node with
  // three empty strings is 19 bytes long.
  UINT32 CID;
};

// Further 32-bit _ADR values may follow.
struct ACPI_ADR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The first of (Length - 4) / 4 values: a node of Length 16 holds three.
  UINT32 ADR;
};

// The first two fields are single bytes, unlike the 16-bit fields of the SCSI record, although
// both records are 8 bytes long.
struct ATAPI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 PrimarySecondary;
  UINT8 SlaveMaster;
  UINT16 Lun;
};

struct SCSI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 Pun;
  UINT16 Lun;
};

struct FIBRECHANNEL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // A real part of the node. Packing adds no padding, so without this field WWN would move from
  // offset 8 to 4. The Reserved fields of the records below hold their places in the same way.
  UINT32 Reserved;
  UINT64 WWN;
  UINT64 Lun;
};

struct F1394_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  UINT64 Guid;
};

struct USB_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 ParentPortNumber;
  UINT8 InterfaceNumber;
};

// The 11-byte length is odd, so a node that follows this one starts at an odd address; the packing
// is what allows such a node to be viewed in place.
struct USB_CLASS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 VendorId;
  UINT16 ProductId;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
};

// Followed by the serial number, UTF-16 without a terminator.
struct USB_WWID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 InterfaceNumber;
  UINT16 VendorId;
  // The serial number has (Length - 10) / 2 characters, so Length 30 means 10. With no terminator
  // stored, the reader must go by this count.
  UINT16 ProductId;
};

struct DEVICE_LOGICAL_UNIT_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Lun;
};

struct SATA_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 HBAPortNumber;
  // Test SATA_HBA_DIRECT_CONNECT_FLAG before using this as a port number.
  UINT16 PortMultiplierPortNumber;
  UINT16 Lun;
};
// A port multiplier port with bit 15 set means the device is attached directly.
inline constexpr UINT16 SATA_HBA_DIRECT_CONNECT_FLAG = 0x8000;

struct I2O_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Tid;
};

struct MAC_ADDR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The field has 32 bytes whatever the address length; an Ethernet address fills the first 6.
  // IfType therefore stays at offset 36.
  UINT8 MacAddress[32];
  UINT8 IfType;
};

// The fields up to StaticIpAddress take 19 bytes, and the gateway and mask bring the record to 27.
// Length must cover all 27 before the last two are read.
struct IPv4_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 LocalIpAddress[4];
  UINT8 RemoteIpAddress[4];
  UINT16 LocalPort;
  UINT16 RemotePort;
  UINT16 Protocol;
  BOOLEAN StaticIpAddress;
  UINT8 GatewayIpAddress[4];
  UINT8 SubnetMask[4];
};

// Not just a wider IPv4 record: after Protocol come an origin byte and a prefix length, where IPv4
// has a flag and, at its end, a subnet mask.
struct IPv6_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 LocalIpAddress[16];
  UINT8 RemoteIpAddress[16];
  UINT16 LocalPort;
  UINT16 RemotePort;
  UINT16 Protocol;
  UINT8 IpAddressOrigin;
  UINT8 PrefixLength;
  UINT8 GatewayIpAddress[16];
};

// PortGid sits at offset 8, which puts the three 64-bit identifiers at 24, 32 and 40.
struct INFINIBAND_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 ResourceFlags;
  UINT8 PortGid[16];
  UINT64 ServiceId;
  UINT64 TargetPortId;
  UINT64 DeviceId;
};

// Three single bytes follow BaudRate, giving 19 bytes; unpacked, the structure would be rounded up
// to 24 and would no longer match the node.
struct UART_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  UINT64 BaudRate;
  UINT8 DataBits;
  UINT8 Parity;
  UINT8 StopBits;
};

// Messaging vendor node with the UART flow control GUID.
struct UART_FLOW_CONTROL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
  // Valid only once Guid has been compared with DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL; in other
  // vendor nodes these bytes mean something else.
  UINT32 FlowControlMap;
};

// Messaging vendor node with the SAS GUID.
struct SAS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
  // Puts SasAddress at offset 24. Read it and the fields after it only when Guid equals
  // EFI_SAS_DEVICE_PATH_GUID and Length covers 44 bytes.
  UINT32 Reserved;
  UINT64 SasAddress;
  UINT64 Lun;
  UINT16 DeviceTopology;
  UINT16 RelativeTargetPort;
};

// Followed by the target name, ASCII.
struct ISCSI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 NetworkProtocol;
  UINT16 LoginOption;
  UINT64 Lun;
  // The target name starts right after this field, at offset 18, and takes Length - 18 bytes.
  UINT16 TargetPortalGroupTag;
};

struct VLAN_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 VlanId;
};

// The 32-bit NamespaceId fills the gap after the header, so NamespaceUuid starts at offset 8.
struct NVME_NAMESPACE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 NamespaceId;
  UINT64 NamespaceUuid;
};

// Followed by the URI, ASCII without a terminator.
struct URI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
};

struct SD_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 SlotNumber;
};

// Same layout as the SD record; only the subtype tells the two apart.
struct EMMC_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 SlotNumber;
};

// Packing matters here: the fields add up to 42 bytes, while natural alignment would round the
// structure up to 48 and reject valid nodes in a length check.
struct HARDDRIVE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 PartitionNumber;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
  // Sixteen raw bytes whose meaning depends on SignatureType, which is stored after them at offset
  // 41.
  UINT8 Signature[16];
  UINT8 MBRType;
  UINT8 SignatureType;
};

struct CDROM_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 BootEntry;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
};

// Followed by the path name, UTF-16 with its terminator.
struct FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
};

// This record, the two firmware volume records below and VENDOR_DEVICE_PATH are all a header plus
// a GUID, 20 bytes. The node's type and subtype decide what the GUID names.
struct MEDIA_PROTOCOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Protocol;
};

struct MEDIA_FW_VOL_FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvFileName;
};

struct MEDIA_FW_VOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvName;
};

// Reserved keeps the two 64-bit offsets at 8 and 16.
struct MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  UINT64 StartingOffset;
  UINT64 EndingOffset;
};

// Followed by a description, NUL-terminated ASCII.
struct BBS_BBS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 DeviceType;
  // The description starts at offset 8, so even an empty one makes the node 9 bytes long.
  UINT16 StatusFlag;
};

#pragma pack(pop)

static_assert(sizeof(PCI_DEVICE_PATH) == 6 && offsetof(PCI_DEVICE_PATH, Device) == 5);
static_assert(sizeof(PCCARD_DEVICE_PATH) == 5);
static_assert(sizeof(MEMMAP_DEVICE_PATH) == 24 && offsetof(MEMMAP_DEVICE_PATH, EndingAddress) == 16);
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20);
static_assert(sizeof(CONTROLLER_DEVICE_PATH) == 8);
static_assert(sizeof(ACPI_HID_DEVICE_PATH) == 12 && offsetof(ACPI_HID_DEVICE_PATH, UID) == 8);
static_assert(sizeof(ACPI_EXTENDED_HID_DEVICE_PATH) == 16 && offsetof(ACPI_EXTENDED_HID_DEVICE_PATH, CID) == 12);
static_assert(sizeof(ACPI_ADR_DEVICE_PATH) == 8);
static_assert(sizeof(ATAPI_DEVICE_PATH) == 8 && offsetof(ATAPI_DEVICE_PATH, SlaveMaster) == 5);
static_assert(sizeof(SCSI_DEVICE_PATH) == 8 && offsetof(SCSI_DEVICE_PATH, Lun) == 6);
static_assert(sizeof(FIBRECHANNEL_DEVICE_PATH) == 24 && offsetof(FIBRECHANNEL_DEVICE_PATH, WWN) == 8);
static_assert(sizeof(F1394_DEVICE_PATH) == 16 && offsetof(F1394_DEVICE_PATH, Guid) == 8);
static_assert(sizeof(USB_DEVICE_PATH) == 6);
static_assert(sizeof(USB_CLASS_DEVICE_PATH) == 11 && offsetof(USB_CLASS_DEVICE_PATH, DeviceProtocol) == 10);
static_assert(sizeof(USB_WWID_DEVICE_PATH) == 10 && offsetof(USB_WWID_DEVICE_PATH, ProductId) == 8);
static_assert(sizeof(DEVICE_LOGICAL_UNIT_DEVICE_PATH) == 5);
static_assert(sizeof(SATA_DEVICE_PATH) == 10 && offsetof(SATA_DEVICE_PATH, Lun) == 8);
static_assert(sizeof(I2O_DEVICE_PATH) == 8);
static_assert(sizeof(MAC_ADDR_DEVICE_PATH) == 37 && offsetof(MAC_ADDR_DEVICE_PATH, IfType) == 36);
static_assert(sizeof(IPv4_DEVICE_PATH) == 27 && offsetof(IPv4_DEVICE_PATH, RemotePort) == 14);
static_assert(sizeof(IPv6_DEVICE_PATH) == 60 && offsetof(IPv6_DEVICE_PATH, RemoteIpAddress) == 20 &&
              offsetof(IPv6_DEVICE_PATH, GatewayIpAddress) == 44);
static_assert(sizeof(INFINIBAND_DEVICE_PATH) == 48 && offsetof(INFINIBAND_DEVICE_PATH, ServiceId) == 24 &&
              offsetof(INFINIBAND_DEVICE_PATH, DeviceId) == 40);
static_assert(sizeof(UART_DEVICE_PATH) == 19 && offsetof(UART_DEVICE_PATH, BaudRate) == 8 &&
              offsetof(UART_DEVICE_PATH, StopBits) == 18);
static_assert(sizeof(UART_FLOW_CONTROL_DEVICE_PATH) == 24 &&
              offsetof(UART_FLOW_CONTROL_DEVICE_PATH, FlowControlMap) == 20);
static_assert(sizeof(SAS_DEVICE_PATH) == 44 && offsetof(SAS_DEVICE_PATH, SasAddress) == 24 &&
              offsetof(SAS_DEVICE_PATH, DeviceTopology) == 40 && offsetof(SAS_DEVICE_PATH, RelativeTargetPort) == 42);
static_assert(sizeof(ISCSI_DEVICE_PATH) == 18 && offsetof(ISCSI_DEVICE_PATH, Lun) == 8 &&
              offsetof(ISCSI_DEVICE_PATH, TargetPortalGroupTag) == 16);
static_assert(sizeof(VLAN_DEVICE_PATH) == 6);
static_assert(sizeof(NVME_NAMESPACE_DEVICE_PATH) == 16 && offsetof(NVME_NAMESPACE_DEVICE_PATH, NamespaceUuid) == 8);
static_assert(sizeof(SD_DEVICE_PATH) == 5 && sizeof(EMMC_DEVICE_PATH) == 5);
static_assert(sizeof(HARDDRIVE_DEVICE_PATH) == 42 && offsetof(HARDDRIVE_DEVICE_PATH, PartitionStart) == 8 &&
              offsetof(HARDDRIVE_DEVICE_PATH, PartitionSize) == 16 &&
              offsetof(HARDDRIVE_DEVICE_PATH, Signature) == 24 && offsetof(HARDDRIVE_DEVICE_PATH, MBRType) == 40 &&
              offsetof(HARDDRIVE_DEVICE_PATH, SignatureType) == 41);
static_assert(sizeof(CDROM_DEVICE_PATH) == 24 && offsetof(CDROM_DEVICE_PATH, PartitionStart) == 8);
static_assert(sizeof(FILEPATH_DEVICE_PATH) == 4);
static_assert(sizeof(MEDIA_PROTOCOL_DEVICE_PATH) == 20);
static_assert(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20 && sizeof(MEDIA_FW_VOL_DEVICE_PATH) == 20);
static_assert(sizeof(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH) == 24 &&
              offsetof(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH, StartingOffset) == 8);
static_assert(sizeof(BBS_BBS_DEVICE_PATH) == 8);

// Vendor GUIDs of messaging vendor nodes with a meaning of their own.
inline constexpr EFI_GUID EFI_PC_ANSI_GUID = {
    0xe0c14753, 0xf9be, 0x11d2, {0x9a, 0x0c, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
// The terminal type GUIDs stand alone: none of them has a record of its own above, so
// VENDOR_DEVICE_PATH is the view to use.
inline constexpr EFI_GUID EFI_VT_100_GUID = {
    0xdfa66065, 0xb419, 0x11d3, {0x9a, 0x2d, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
inline constexpr EFI_GUID EFI_VT_100_PLUS_GUID = {
    0x7baec70b, 0x57e0, 0x4c76, {0x8e, 0x87, 0x2f, 0x9e, 0x28, 0x08, 0x83, 0x43}};
inline constexpr EFI_GUID EFI_VT_UTF8_GUID = {
    0xad15a0d6, 0x8bec, 0x4acf, {0xa0, 0x73, 0xd0, 0x1d, 0xe7, 0x7e, 0x2d, 0x88}};
// This GUID and the SAS one below each select a longer record. Compare it through
// VENDOR_DEVICE_PATH first, then check Length again for that record.
inline constexpr EFI_GUID DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL = {
    0x37499a9d, 0x542f, 0x4c89, {0xa0, 0x26, 0x35, 0xda, 0x14, 0x20, 0x94, 0xe4}};
inline constexpr EFI_GUID EFI_SAS_DEVICE_PATH_GUID = {
    0xd487ddb4, 0x008b, 0x11d9, {0xaf, 0xdc, 0x00, 0x10, 0x83, 0xff, 0xca, 0x4d}};
inline constexpr EFI_GUID EFI_DEBUGPORT_PROTOCOL_GUID = {
    0xeba4e8d2, 0x3858, 0x41ec, {0xa2, 0x81, 0x26, 0x47, 0xba, 0x96, 0x60, 0xd0}};
