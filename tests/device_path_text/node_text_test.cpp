// The built-in converter's table: one node of each kind, as bytes, and the text it gives.
#include <gtest/gtest.h>

#include "boot_manager/device_path_text/device_path_to_display_string.h"
#include "tests/device_paths/firmware_fixture.h"

namespace device_path_text_test {

using namespace device_paths_test;
namespace {

// Feeds the built-in converter one node at a time and compares its text with a table row. The
// helper functions lay out node bodies field by field, the rows name the expected text, and
// MatchesTheTable adds the end node and converts. Each row stands alone, so a new node kind needs
// only a row and, if its body is long, a helper.
constexpr EFI_GUID kGuid = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
// The first three groups print as numbers. The last eight bytes print in memory order, two before
// the final dash and six after it.
constexpr const char16_t* kGuidText = u"12345678-9ABC-DEF0-0123-456789ABCDEF";

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct NodeCase {
  const char* name;
  // The node alone, without an end node, as the test adds that.
  Bytes node;
  std::u16string text;
};

Bytes Vendor(std::uint8_t type, std::uint8_t subtype, const EFI_GUID& guid, const Bytes& data = {}) {
  return Node(type, subtype, Fields().Guid(guid).Raw(data));
}
Bytes MessagingVendor(const EFI_GUID& guid, const Bytes& data = {}) {
  return Vendor(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, guid, data);
}
Bytes Sas(std::uint16_t topology) {
  return MessagingVendor(EFI_SAS_DEVICE_PATH_GUID, Fields().U32(0).U64(0x5000C50012345678).U64(0).U16(topology).U16(1));
}
Bytes Uart(std::uint64_t baud, std::uint8_t data, std::uint8_t parity, std::uint8_t stop) {
  return Node(MESSAGING_DEVICE_PATH, MSG_UART_DP, Fields().U32(0).U64(baud).U8(data).U8(parity).U8(stop));
}
Bytes Iscsi(std::uint16_t protocol, std::uint16_t login) {
  return Node(MESSAGING_DEVICE_PATH, MSG_ISCSI_DP,
              Fields().U16(protocol).U16(login).U64(0).U16(1).Ascii("iqn.x", false));
}
Bytes Mac(std::uint8_t if_type) {
  Bytes address(32, 0);
  for (int i = 0; i < 32; ++i) address[i] = static_cast<std::uint8_t>(0xA0 + i);
  return Node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Fields().Raw(address).U8(if_type));
}
Bytes AcpiExtended(std::uint32_t hid, std::uint32_t uid, std::uint32_t cid, const std::string& hid_text,
                   const std::string& uid_text, const std::string& cid_text) {
  return Node(ACPI_DEVICE_PATH, ACPI_EXTENDED_DP,
              Fields().U32(hid).U32(uid).U32(cid).Ascii(hid_text).Ascii(uid_text).Ascii(cid_text));
}
Bytes Bbs(std::uint16_t type) { return Node(BBS_DEVICE_PATH, BBS_BBS_DP, Fields().U16(type).U16(0).Ascii("Disk")); }

class NodeText : public FirmwareTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(NodeText, MatchesTheTable) {
  Start();
  // The end node stops the walk and adds no text, so the result belongs to the tested node alone.
  Bytes path = Join({GetParam().node, End()});
  EXPECT_EQ(TakeText(BuiltInDevicePathText(AsPath(path), path.size())), GetParam().text);
}

// All 32 bytes, 64 hex digits, for an interface type whose address length the converter doesn't
// shorten.
const std::u16string kLongMac = u"Mac(A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF)";

INSTANTIATE_TEST_SUITE_P(
    Rows, NodeText,
    ::testing::Values(
        NodeCase{"Pci", Pci(0x1F, 2), u"Pci(1F|2)"},
        NodeCase{"PcCard", Node(1, 2, Fields().U8(3)), u"Pcmcia(Function3)"},
        NodeCase{"MemMap", Node(1, 3, Fields().U32(11).U64(0xFED00000).U64(0xFED003FF)),
                 u"MemMap(11:FED00000-FED003FF)"},
        NodeCase{"HardwareVendor", Vendor(1, 4, kGuid), u"VenHw(" + std::u16string(kGuidText) + u")"},
        NodeCase{"HardwareVendorWithData", Vendor(1, 4, kGuid, {0x0A, 0xBC}),
                 u"VenHw(" + std::u16string(kGuidText) + u",0ABC)"},
        NodeCase{"Controller", Node(1, 5, Fields().U32(1)), u"Ctrl(1)"},
        NodeCase{"AcpiPnp", PciRoot(0), u"Acpi(PNP0A03,0)"},
        NodeCase{"AcpiOther", Node(2, 1, Fields().U32(0x12345678).U32(10)), u"Acpi(12345678,A)"},
        NodeCase{"AcpiExpanded", AcpiExtended(EISA_PNP_ID(0x0A08), 0, EISA_PNP_ID(0x0A03), "", "UID7", ""),
                 u"AcpiExp(PNP0A08,PNP0A03,UID7)"},
        NodeCase{"AcpiExpandedEmptyUid", AcpiExtended(EISA_PNP_ID(0x0A08), 0, EISA_PNP_ID(0x0A03), "", "", ""),
                 u"AcpiExp(PNP0A08,PNP0A03,\"\")"},
        NodeCase{"AcpiExtendedLong", AcpiExtended(0x12345678, 5, 0, "HIDS", "", "CIDS"),
                 u"AcpiEx(12345678,00000000,5,HIDS,CIDS,\"\")"},
        NodeCase{"AcpiAdr", Node(2, 3, Fields().U32(0x80010100)), u"AcpiAdr(80010100)"},
        NodeCase{"AcpiAdrSeveral", Node(2, 3, Fields().U32(0x80010100).U32(0x80010200).U32(3)),
                 u"AcpiAdr(80010100,80010200,3)"},
        NodeCase{"AtaPrimaryMaster", Node(3, 1, Fields().U8(0).U8(0).U16(0)), u"Ata(Primary,Master)"},
        NodeCase{"AtaSecondarySlave", Node(3, 1, Fields().U8(1).U8(1).U16(0)), u"Ata(Secondary,Slave)"},
        NodeCase{"Scsi", Node(3, 2, Fields().U16(2).U16(3)), u"Scsi(Pun2,Lun3)"},
        NodeCase{"FibreLunLow32Bits", Node(3, 3, Fields().U32(0).U64(0x1122334455667788).U64(0x0000000900000005)),
                 u"Fibre(Wwn1122334455667788,Lun5)"},
        NodeCase{"Ieee1394", Node(3, 4, Fields().U32(0).U64(0xABCDEF)), u"1394(ABCDEF)"},
        NodeCase{"Usb", Usb(2, 0), u"Usb(2,0)"},
        NodeCase{"UsbWwidHidesTheSerial", UsbWwid(0, 0x0781, 0x5581, u"4C53"), u"UsbWwid(781,5581,0,\"WWID\")"},
        NodeCase{"LogicalUnit", Node(3, 0x11, Fields().U8(3)), u"Unit(3)"},
        NodeCase{"UsbClass", Node(3, 0x0F, Fields().U16(0x46D).U16(0xC52B).U8(3).U8(1).U8(2)),
                 u"Usb Class(46D,C52B,3,1,2)"},
        NodeCase{"SataDirect", Sata(1, 0xFFFF, 0), u"Sata(1,0)"},
        NodeCase{"SataBehindMultiplier", Sata(1, 2, 0), u"Sata(1,2,0)"},
        NodeCase{"I2o", Node(3, 6, Fields().U32(7)), u"I2O(7)"}, NodeCase{"MacEthernet", Mac(1), u"Mac(A0A1A2A3A4A5)"},
        NodeCase{"MacOtherType", Mac(6), kLongMac},
        NodeCase{"Ipv4",
                 Node(3, 0x0C, Fields().U32(0).Raw({192, 168, 1, 10}).U16(0).U16(69).U16(17).U8(0).U32(0).U32(0)),
                 u"IPv4(192.168.1.10:69)"},
        NodeCase{"Ipv6",
                 Node(3, 0x0D,
                      Fields()
                          .Raw(Bytes(16, 0))
                          .Raw({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})
                          .U16(0)
                          .U16(0)
                          .U16(6)
                          .U8(0)
                          .U8(64)
                          .Raw(Bytes(16, 0))),
                 u"IPv6(2001:0DB8:0000:0000:0000:0000:0000:0001)"},
        NodeCase{"Infiniband", Node(3, 9, Fields().U32(1).Guid(kGuid).U64(2).U64(3).U64(4)),
                 u"Infiniband(1," + std::u16string(kGuidText) + u",2,3,4)"},
        NodeCase{"Uart", Uart(115200, 8, 1, 1), u"Uart(115200,N,8,1)"},
        NodeCase{"UartDefaults", Uart(0, 0, 0, 0), u"Uart(DEFAULT,D,D,D)"},
        NodeCase{"UartOddValues", Uart(9600, 7, 9, 2), u"Uart(9600,x,7,1.5)"},
        NodeCase{"UartUnknownStopBits", Uart(9600, 7, 5, 4), u"Uart(9600,S,7,x)"},
        NodeCase{"PcAnsi", MessagingVendor(EFI_PC_ANSI_GUID), u"VenPcAnsi()"},
        NodeCase{"Vt100", MessagingVendor(EFI_VT_100_GUID), u"VenVt100()"},
        NodeCase{"Vt100Plus", MessagingVendor(EFI_VT_100_PLUS_GUID), u"VenVt100Plus()"},
        NodeCase{"VtUtf8", MessagingVendor(EFI_VT_UTF8_GUID), u"VenUft8()"},
        NodeCase{"FlowControlNone", MessagingVendor(DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL, Fields().U32(0)),
                 u"UartFlowCtrl(None)"},
        NodeCase{"FlowControlHardware", MessagingVendor(DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL, Fields().U32(5)),
                 u"UartFlowCtrl(Hardware)"},
        NodeCase{"FlowControlXonXoff", MessagingVendor(DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL, Fields().U32(2)),
                 u"UartFlowCtrl(XonXoff)"},
        NodeCase{"FlowControlThreeIsSilent", MessagingVendor(DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL, Fields().U32(3)),
                 u""},
        NodeCase{"SasNoTopology", Sas(0x0000), u"SAS(5000C50012345678,0,1,NoTopology,0,0,0,0)"},
        NodeCase{"SasOneDirect", Sas(0x0021), u"SAS(5000C50012345678,0,1,SAS,External,Direct,0,0)"},
        NodeCase{"SasTwoExpanded", Sas(0x0352), u"SAS(5000C50012345678,0,1,SATA,Internal,Expanded,3,0)"},
        NodeCase{"SasOtherTopology", Sas(0x0005), u"SAS(5000C50012345678,0,1,0,0,0,0,0)"},
        NodeCase{"DebugPort", MessagingVendor(EFI_DEBUGPORT_PROTOCOL_GUID), u"DebugPort()"},
        NodeCase{"MessagingVendor", MessagingVendor(kGuid, {1}), u"VenMsg(" + std::u16string(kGuidText) + u",01)"},
        NodeCase{"IscsiPlain", Iscsi(0, 0), u"iSCSI(iqn.x,1,0,None,None,CHAP_BI,TCP)"},
        NodeCase{"IscsiDigestsNoAuthentication", Iscsi(1, 0x080A), u"iSCSI(iqn.x,1,0,CRC32C,CRC32C,None,reserved)"},
        NodeCase{"IscsiOneWayChap", Iscsi(0, 0x1000), u"iSCSI(iqn.x,1,0,None,None,CHAP_UNI,TCP)"},
        NodeCase{"Vlan", Node(3, 0x14, Fields().U16(100)), u"Vlan(100)"},
        NodeCase{"HardDriveGpt", HardDrive(1, 2048, 4096, Fields().Guid(kGuid)),
                 u"HD(Part1,Sig" + std::u16string(kGuidText) + u")"},
        NodeCase{"HardDriveMbr", HardDrive(2, 63, 100, Fields().U32(0x1A2B3C4D).Raw(Bytes(12, 0)), 1, 1),
                 u"HD(Part2,Sig1A2B3C4D)"},
        NodeCase{"HardDriveNoSignature", HardDrive(3, 0, 1, Bytes(16, 0), 1, 0), u"HD(Part3,MBRType=01,SigType=00)"},
        NodeCase{"Cdrom", Node(4, 2, Fields().U32(1).U64(0).U64(100)), u"CDROM(Entry1)"},
        NodeCase{"MediaVendor", Vendor(4, 3, kGuid), u"VenMedia(" + std::u16string(kGuidText) + u")"},
        NodeCase{"FilePath", File(u"\\EFI\\BOOT\\BOOTX64.EFI"), u"\\EFI\\BOOT\\BOOTX64.EFI"},
        NodeCase{"MediaProtocol", Node(4, 5, Fields().Guid(kGuid)), u"Media(" + std::u16string(kGuidText) + u")"},
        NodeCase{"FirmwareVolume", Node(4, 7, Fields().Guid(kGuid)), u"Fv(" + std::u16string(kGuidText) + u")"},
        NodeCase{"FirmwareFile", Node(4, 6, Fields().Guid(kGuid)), std::u16string(kGuidText)},
        NodeCase{"OffsetRange", Node(4, 8, Fields().U32(0).U64(0x1000).U64(0x1FFF)), u"Offset(0x1000,0x1FFF)"},
        NodeCase{"LegacyHarddrive", Bbs(2), u"Legacy-Harddrive"}, NodeCase{"LegacyBev", Bbs(0x80), u"Legacy-BEV"},
        NodeCase{"LegacyUnknown", Bbs(9), u"Legacy-?"},
        NodeCase{"UnlistedKind", Node(3, 0x17, Fields().U32(1).U64(0)), u"?"},
        NodeCase{"EndInstance", EndInstance(), u","}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace device_path_text_test
